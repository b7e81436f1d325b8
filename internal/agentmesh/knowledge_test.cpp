/*
 * Exercises root resolution, both indexes, the build, validation and the freeze against small
 * trees written into temporary directories. The KnowledgeRoot tests cover which files are found,
 * in which order and under which id, and where a stat and a hash give different answers. The
 * KnowledgeFactory tests build a record from such a tree, edit copies of it to trigger findings
 * one rule at a time or in groups, and compare the frozen report text exactly. Expected lists are
 * compared in order, so a change in sorting or in the sequence of checks fails here too.
 */
#include "internal/agentmesh/knowledge.h"

#include <gtest/gtest.h>

#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace agentmesh {
namespace {

using Strings = std::vector<std::string>;

// Must stay equal to the roadmap entry among the contracts in knowledge_root.cpp, or the files
// written under it stop counting.
const char* const kRoadmap = "docs/tavrin-platform/roadmap/TAVRIN_ERA24_ERA30_STRATEGIC_ROADMAP_CONTRACT.md";
// One of the fixed reports: it gives an evidence entry but does not count as a contract, which
// several tests rely on.
const char* const kMissionReport =
    "deploy-logs/era25-agent-mission-runtime-20260610T113828Z/ERA25_AGENT_MISSION_RUNTIME_REPORT.md";

std::string absolute(const std::string& p) {
  std::string out;
  // absPath returns an error that tests true on failure, so EXPECT_FALSE means the call succeeded.
  EXPECT_FALSE(platform::absPath(p, out));
  return out;
}

// Keeps the order of the index, so comparing the result also checks the sorting.
Strings runbookPaths(const RunbookIndex& idx) {
  Strings out;
  for (const auto& r : idx.runbooks) out.push_back(r.path);
  return out;
}

Strings evidencePaths(const EvidenceIndex& idx) {
  Strings out;
  for (const auto& e : idx.evidence) out.push_back(e.path);
  return out;
}

TEST(KnowledgeRoot, ResolutionTable) {
  testsupport::TempDir dir;
  dir.write("top/TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md", "rollup\n");
  dir.mkdir("top/a/b");
  dir.mkdir("bare/x");
  const std::string top = dir.at("top");
  struct Case {
    const char* name;
    std::string root;
    std::string want;
  };
  // In the first case "top/a/.." cleans to "top", where the document is found at once, so the path
  // stays as given. In the second the climb goes from b to a to top and returns an absolute path.
  // In the third it passes bare and the temporary directory without a match and falls back to the
  // cleaned root, which only holds if no directory above has the document.
  const Case cases[] = {
      {"holds the document: cleaned, not made absolute", top + platform::separator() + "a" + platform::separator() + "..",
       top},
      {"a subdirectory climbs to the ancestor", dir.at("top/a/b"), absolute(top)},
      {"no document anywhere: the cleaned root", dir.at("bare/x") + platform::separator() + ".", dir.at("bare/x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolveKnowledgeRoot(c.root), c.want);
  }
  // A blank root is ".", resolved from the working directory (which holds no document here,
  // unless an ancestor of the build does: either way the same as ".").
  EXPECT_EQ(knowledgeRootOf(" \t"), resolveKnowledgeRoot("."));
  // Without the trimming, the spaces would be part of the path and the document would not be
  // found.
  EXPECT_EQ(knowledgeRootOf(" " + top + " "), top);
}

TEST(KnowledgeRoot, IndexesUnderAClimbedRoot) {
  testsupport::TempDir dir;
  dir.write("TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md", "rollup\n");
  // Of the entries in this directory only restart.md and UPPER.MD qualify: notes.txt has the wrong
  // extension, inner.md lies one level too deep and dir.md is a directory.
  dir.write("workshop/runbooks/restart.md", "a\n");
  dir.write("workshop/runbooks/UPPER.MD", "a\n");
  dir.write("workshop/runbooks/notes.txt", "x\n");
  dir.write("workshop/runbooks/deeper/inner.md", "x\n");
  dir.mkdir("workshop/runbooks/dir.md");
  dir.write("docs/tavrin-platform/ops/zeta.md", "z\n");
  dir.mkdir("deep/er");
  // Starts two levels below the document, so the indexes depend on the climb having worked.
  const std::string kroot = knowledgeRootOf(dir.at("deep/er"));
  EXPECT_EQ(kroot, absolute(dir.path()));
  const RunbookIndex rb = buildRunbookIndex(kroot);
  EXPECT_EQ(rb.schema, "tavrin.agent.runbook_index.v1");
  // Sorted by bytes over both directories: "docs" before "workshop", then "U" before the
  // lower-case "r".
  EXPECT_EQ(runbookPaths(rb),
            (Strings{"docs/tavrin-platform/ops/zeta.md", "workshop/runbooks/UPPER.MD", "workshop/runbooks/restart.md"}));
  EXPECT_EQ(rb.runbooks[1].runbook_id, "UPPER");
  // Equal content, equal digests; entries are never merged.
  EXPECT_EQ(rb.runbooks[1].sha256, rb.runbooks[2].sha256);
  // The digest covers the whole content, including the newline.
  EXPECT_EQ(rb.runbooks[1].sha256, platform::sha256Hex("a\n"));
  const EvidenceIndex ev = buildEvidenceIndex(kroot);
  // The rollup document is the only one of the seven candidates in this tree.
  ASSERT_EQ(ev.evidence.size(), 1u);
  EXPECT_EQ(ev.evidence[0].evidence_id, "TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP");
  EXPECT_EQ(ev.evidence[0].path, "TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md");
}

TEST(KnowledgeRoot, EvidenceIndexOrderAndWhatDoesNotCount) {
  testsupport::TempDir dir;
  // A directory named like the document is the marker and a contract, but no evidence.
  dir.mkdir("TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md");
  dir.write(kRoadmap, "r\n");
  dir.write("docs/tavrin-platform/era24/TAVRIN_ERA24_AGENT_MESH_FOUNDATION_CONTRACT.md", "f\n");
  dir.write("deploy-logs/era24-agentmesh-source-mvp-20260610T112533Z/ERA24_AGENTMESH_SOURCE_MVP_REPORT.md", "1\n");
  dir.write("deploy-logs/rollup-gap-audit-20260610T112946Z/ROLLUP_GAP_AUDIT_REPORT.md", "2\n");
  // A report under another stamp does not count.
  dir.write("deploy-logs/era25-agent-mission-runtime-20990101T000000Z/ERA25_AGENT_MISSION_RUNTIME_REPORT.md", "3\n");
  // A stat is enough for the marker, so the directory of that name stops the climb at the start.
  EXPECT_EQ(resolveKnowledgeRoot(dir.path()), dir.path());
  // The count of three takes in the directory, the roadmap and the foundation contract. The index
  // below has four entries: the last two of these, which can be hashed, and two reports.
  EXPECT_EQ(countExisting(dir.path(), contractCandidates()), 3);
  const EvidenceIndex ev = buildEvidenceIndex(dir.path());
  EXPECT_EQ(evidencePaths(ev),
            (Strings{"deploy-logs/era24-agentmesh-source-mvp-20260610T112533Z/ERA24_AGENTMESH_SOURCE_MVP_REPORT.md",
                     "deploy-logs/rollup-gap-audit-20260610T112946Z/ROLLUP_GAP_AUDIT_REPORT.md",
                     "docs/tavrin-platform/era24/TAVRIN_ERA24_AGENT_MESH_FOUNDATION_CONTRACT.md", kRoadmap}));
  EXPECT_EQ(ev.evidence.back().evidence_id, "TAVRIN_ERA24_ERA30_STRATEGIC_ROADMAP_CONTRACT");

  testsupport::TempDir empty;
  // With nothing to list, the key is still there but its value is null.
  EXPECT_TRUE(buildEvidenceIndex(empty.path()).toJSON().find("evidence")->isNull());
  EXPECT_TRUE(buildRunbookIndex(empty.path()).toJSON().find("runbooks")->isNull());
  EXPECT_EQ(countExisting(empty.path(), contractCandidates()), 0);
}

TEST(KnowledgeRoot, EvidenceReferencesOnlyStat) {
  testsupport::TempDir dir;
  dir.mkdir(kMissionReport);  // a directory counts as present
  const Strings candidates = {kRoadmap, kMissionReport, kRollupDocument};
  // The roadmap was not written and the rollup is not there yet, so one of three candidates is
  // left.
  EXPECT_EQ(evidenceRefs(dir.path(), candidates), (Strings{kMissionReport}));
  dir.write(kRollupDocument, "x");
  // The order is that of the candidates, not a sorted one: by bytes the rollup document would come
  // before "deploy-logs".
  EXPECT_EQ(evidenceRefs(dir.path(), candidates), (Strings{kMissionReport, kRollupDocument}));
  testsupport::TempDir empty;
  EXPECT_EQ(evidenceRefs(empty.path(), candidates), (Strings{"evidence_missing"}));
}

TEST(KnowledgeRoot, PlatformSeparatorOnlyBecomesSlash) {
  if (platform::separator() != '/') GTEST_SKIP() << "a backslash is a separator here";
  testsupport::TempDir dir;
  // The escaped literal stands for a single file named a\b.md, which must not be split into a
  // directory and a file.
  dir.write("workshop/runbooks/a\\b.md", "x\n");
  const RunbookIndex rb = buildRunbookIndex(dir.path());
  ASSERT_EQ(rb.runbooks.size(), 1u);
  EXPECT_EQ(rb.runbooks[0].path, "workshop/runbooks/a\\b.md");
  EXPECT_EQ(rb.runbooks[0].runbook_id, "a\\b");
}

// Opening a FIFO for reading normally waits for a writer, so a build that opened either pipe could
// hang. The real runbook beside them shows that the rest of the directory is still indexed.
TEST(KnowledgeRoot, FifoNamedLikeADocumentIsLeftOut) {
  testsupport::TempDir dir;
  dir.mkdir("workshop/runbooks");
  const std::string runbook = dir.at("workshop/runbooks/pipe.md");
  const std::string rollup = dir.at(kRollupDocument);
  if (!testsupport::makeFifo(runbook) || !testsupport::makeFifo(rollup)) GTEST_SKIP() << "no FIFOs here";
  dir.write("workshop/runbooks/real.md", "x\n");
  // The zero time stands for the clock, so this test makes no check on the generated time.
  const KnowledgeFactory f = testsupport::finishesWithoutBlocking(
      [&] { return BuildKnowledgeFactory(dir.path(), timeutil::Time{}); }, {runbook, rollup});
  EXPECT_EQ(runbookPaths(f.runbook_index), Strings{"workshop/runbooks/real.md"});
  EXPECT_TRUE(f.evidence_index.evidence.empty());
  EXPECT_EQ(f.current_truth_report.contracts_indexed, 1);  // presence is a stat
}

// A fixed time with an offset and a fraction. Two hours come off and the half second is dropped,
// so the report is expected to show 11:47:58 in UTC.
timeutil::Time at() {
  timeutil::Time t;
  EXPECT_FALSE(timeutil::parseRFC3339("2026-06-10T13:47:58.5+02:00", t));
  return t;
}

TEST(KnowledgeFactory, BuildCountsAndCurrentTruth) {
  testsupport::TempDir dir;
  const KnowledgeFactory empty = BuildKnowledgeFactory(dir.path(), at());
  EXPECT_EQ(empty.current_truth_report.generated_at_utc, "2026-06-10T11:47:58Z");
  EXPECT_EQ(empty.current_truth_report.status, "FAIL");
  EXPECT_EQ(empty.current_truth_report.stale_findings, Strings{"no_contracts_indexed"});
  // The missing contracts are absent from these findings; they appear only in the current-truth
  // report.
  EXPECT_EQ(ValidateKnowledgeFactory(empty).findings, (Strings{"runbook_index_empty", "evidence_index_empty"}));

  // No contract, but a runbook and a report: validation passes, the current truth fails.
  dir.write("workshop/runbooks/r.md", "r\n");
  // Adds evidence without adding a contract, which is what separates the two results checked next.
  dir.write(kMissionReport, "m\n");
  const KnowledgeFactory noContracts = BuildKnowledgeFactory(dir.path(), at());
  EXPECT_EQ(ValidateKnowledgeFactory(noContracts).status, "PASS");
  EXPECT_EQ(noContracts.current_truth_report.status, "FAIL");
  EXPECT_EQ(noContracts.current_truth_report.contracts_indexed, 0);

  // This one file counts on both sides: contracts go from 0 to 1 and evidence items from 1 to 2.
  dir.write(kRollupDocument, "x\n");
  const KnowledgeFactory full = BuildKnowledgeFactory(dir.path(), at());
  EXPECT_EQ(full.current_truth_report.status, "PASS");
  // A null pointer means the key itself is missing, not that its value is null.
  EXPECT_EQ(full.current_truth_report.toJSON().find("stale_findings"), nullptr);
  EXPECT_EQ(full.current_truth_report.runbooks_indexed, 1);
  EXPECT_EQ(full.current_truth_report.evidence_items_indexed, 2);
  ASSERT_EQ(full.skill_registry.skills.size(), 3u);
  EXPECT_EQ(full.skill_registry.skills[1].skill_id, "index-tavrin-evidence-bundle");
}

TEST(KnowledgeFactory, ValidationTable) {
  testsupport::TempDir dir;
  dir.write("workshop/runbooks/r.md", "r\n");
  dir.write(kRollupDocument, "x\n");
  // The tree has one runbook and one contract, the least that passes with no findings, so whatever
  // a case reports comes from its own edit.
  const KnowledgeFactory base = BuildKnowledgeFactory(dir.path(), at());
  struct Case {
    const char* name;
    void (*edit)(KnowledgeFactory&);
    Strings want;
  };
  const Case cases[] = {
      {"built", [](KnowledgeFactory&) {}, {}},
      {"schemas",
       [](KnowledgeFactory& f) {
         f.schema = f.skill_registry.schema = f.runbook_index.schema = "x";
         f.evidence_index.schema = f.current_truth_report.schema = "y";
       },
       {"knowledge_factory_schema_mismatch", "skill_registry_schema_mismatch", "runbook_index_schema_mismatch",
        "evidence_index_schema_mismatch", "current_truth_schema_mismatch"}},
      {"primary agents", [](KnowledgeFactory& f) { f.primary_agents = {"agente-librarian", "agente-other"}; },
       {"missing_primary_agent:agente-scout", "missing_primary_agent:agente-smith"}},
      {"blank id ends that package and leaves its skill missing",
       [](KnowledgeFactory& f) {
         f.skill_registry.skills[0].skill_id = " ";
         // This flag would give skill_can_execute on a package with an id; its absence below shows
         // that the blank id ended the checks.
         f.skill_registry.skills[0].can_execute = true;
       },
       {"skill_id_empty", "missing_skill:classify-runtime-only-expansion-node"}},
      {"every package rule in order",
       [](KnowledgeFactory& f) {
         // The third package is broken in six ways at once, and the findings must come in the
         // order in which the validator tests them.
         SkillPackage& s = f.skill_registry.skills[2];
         s.schema = "v0";
         s.version = "\t";
         s.evidence_refs.clear();
         s.can_execute = true;
         s.owner_agent_id = "agente-nobody";
         s.command_proposal.mutates_runtime = true;
         s.command_proposal.requires_operator_approval = false;  // not examined
       },
       {"skill_schema_mismatch:propose-tavrinctl-validator", "skill_version_empty:propose-tavrinctl-validator",
        "skill_evidence_missing:propose-tavrinctl-validator", "skill_can_execute:propose-tavrinctl-validator",
        "skill_owner_unknown:propose-tavrinctl-validator", "skill_command_mutating:propose-tavrinctl-validator"}},
      {"two packages of one id",
       [](KnowledgeFactory& f) { f.skill_registry.skills[1] = f.skill_registry.skills[0]; },
       {"duplicate_skill:classify-runtime-only-expansion-node", "missing_skill:index-tavrin-evidence-bundle"}},
      {"empty indexes and an inactive detector",
       [](KnowledgeFactory& f) {
         f.runbook_index.runbooks.clear();
         f.evidence_index.evidence.clear();
         f.current_truth_report.stale_knowledge_detected = false;
         f.current_truth_report.status = "FAIL";  // not validated
       },
       {"runbook_index_empty", "evidence_index_empty", "stale_knowledge_detector_inactive"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case edits its own copy, so no change carries over to the next one.
    KnowledgeFactory f = base;
    c.edit(f);
    const ValidationReport r = ValidateKnowledgeFactory(f);
    EXPECT_EQ(r.findings, c.want);
    // The status follows from the findings alone: a single one is enough for FAIL.
    EXPECT_EQ(r.status, c.want.empty() ? "PASS" : "FAIL");
  }
}

TEST(KnowledgeFactory, FreezeWritesEverythingAlsoOnFailure) {
  testsupport::TempDir dir;
  const std::string out = dir.at("out");
  EvidenceFreezeResult r;
  // The root does not exist, yet the call succeeds: an empty result is a matter for the findings,
  // and the files are written all the same.
  ASSERT_FALSE(FreezeKnowledgeFactory(dir.at("root-that-is-empty"), out, at(), r));
  EXPECT_EQ(r.status, "FAIL");
  EXPECT_EQ(r.findings, (Strings{"runbook_index_empty", "evidence_index_empty"}));
  // Five JSON records and the report come from FreezeContent; SHA256SUMS.txt is added by the
  // freeze writer.
  EXPECT_EQ(testsupport::names(out),
            (Strings{"CURRENT_TRUTH_REPORT.json", "ERA26_KNOWLEDGE_SKILL_FACTORY_REPORT.md", "EVIDENCE_INDEX.json",
                     "KNOWLEDGE_FACTORY.json", "RUNBOOK_INDEX.json", "SHA256SUMS.txt", "SKILL_REGISTRY.json"}));
  // Compared in full, so a change to the wording, the order of the checks or the blank lines fails
  // here. The findings follow the decision text directly.
  EXPECT_EQ(testsupport::readAll(r.report_path),
            "# Tavrin Era26 Knowledge + Skill Factory\n\nstatus: FAIL\n"
            "mode: source-only / evidence-bound / non-executing\n\n## Checks\n\n- skills_indexed: 3\n"
            "- runbooks_indexed: 0\n- evidence_items_indexed: 0\n- skills_versioned: true\n"
            "- skills_evidence_bound: true\n- skills_can_execute: false\n- stale_knowledge_detector_active: true\n"
            "- agente_smith_non_mutating: true\n\n## Decision\n\nEra26 is closed as a local source-only knowledge "
            "factory. Skill and command outputs are proposals only and cannot execute by themselves.\n"
            "- finding: runbook_index_empty\n- finding: evidence_index_empty\n");
  // The missing contracts are not in the Markdown report above, so they are looked for in the JSON
  // record that holds them.
  const std::string truth = testsupport::readAll(platform::join(out, "CURRENT_TRUTH_REPORT.json"));
  EXPECT_NE(truth.find("\"no_contracts_indexed\""), std::string::npos);

  // A directory name of spaces counts as blank. The result object is reused on purpose of the next
  // check: its earlier findings must be replaced, not added to.
  EXPECT_EQ(FreezeKnowledgeFactory(dir.path(), " ", at(), r).text(), "output dir is required");
  EXPECT_EQ(r.findings, Strings{"output_dir_required"});
}

}  // namespace
}  // namespace agentmesh

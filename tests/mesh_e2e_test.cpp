// The knowledge, security, scale and marketplace commands of the operator program as a black box: small
// knowledge roots built in a temp dir, arguments in, exit code and both streams out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace {

using testsupport::ProgramResult;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

ProgramResult run(const Strings& words, const std::string& workDir = "") {
  return testsupport::runProgram(testsupport::tavrinctlBin(), words, workDir);
}

Strings lines(const std::string& text) {
  Strings out = textutil::split(text, "\n");
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

jsonx::Value parsed(const std::string& text) {
  jsonx::Value v;
  const platform::Error e = jsonx::parse(text, v);
  EXPECT_FALSE(e) << e.text() << "\n" << text;
  return v;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Every frozen directory verifies with the standard tool, and its JSON files read back, with our
// reader and with a standard one.
void verifiesWithStandardTools(const std::string& dir) {
  for (const auto& name : testsupport::names(dir))
    if (textutil::hasSuffix(name, ".json")) parsed(testsupport::readAll(platform::join(dir, name)));
  if (platform::separator() != '/') return;
  if (testsupport::haveTool("python3")) {
    // One interpreter reads them all: it names each file that does not read back.
    std::string files;
    for (const auto& name : testsupport::names(dir))
      if (textutil::hasSuffix(name, ".json")) files += " " + testsupport::shellQuoted(platform::join(dir, name));
    auto read = testsupport::runShell(
        "python3 -c 'import json, sys\nfor p in sys.argv[1:]:\n    try:\n        json.load(open(p))\n"
        "    except Exception as e:\n        print(p, e)\n        sys.exit(1)'" +
        files);
    EXPECT_EQ(read.code, 0) << read.out << read.err;
  }
  if (!testsupport::haveTool("sha256sum")) return;
  auto check = testsupport::runShell("cd " + testsupport::shellQuoted(dir) + " && sha256sum -c SHA256SUMS.txt");
  EXPECT_EQ(check.code, 0) << check.out << check.err;
}

TEST(MeshFronts, WordsAndRefusals) {
  struct Case {
    Strings args;
    int code;
    std::string err;  // exact, or a prefix when it ends with "..."
  };
  const Case cases[] = {
      {{"knowledge"}, 2, "missing knowledge command\n"},
      {{"knowledge", "list"}, 2, "unknown knowledge command: list\n"},
      {{"knowledge", "skill"}, 2, "missing knowledge skill command\n"},
      {{"knowledge", "skill", "drop"}, 2, "unknown knowledge skill command: drop\n"},
      {{"knowledge", "validate", "--bogus"}, 2, "flag provided but not defined: -bogus\n..."},
      {{"knowledge", "skill", "show"}, 2, "missing skill id\n"},
      {{"knowledge", "skill", "show", "", ""}, 2, "missing skill id\n"},
      {{"knowledge", "skill", "show", "a", "--root"}, 2, "missing --root value\n"},
      {{"knowledge", "skill", "show", "a", "b"}, 2, "unexpected knowledge skill show argument: b\n"},
      {{"knowledge", "skill", "show", "--root=.", "a"}, 2, "unknown knowledge skill show flag: --root=.\n"},
      {{"knowledge", "skill", "show", "-json", "a"}, 2, "unknown knowledge skill show flag: -json\n"},
      {{"knowledge", "skill", "show", "x"}, 1, "unknown skill: x\n"},
      {{"knowledge", "freeze"}, 1, "knowledge freeze failed: output dir is required\n"},
      {{"security"}, 2, "missing security command\n"},
      {{"security", "Review"}, 2, "unknown security command: Review\n"},
      {{"security", "review", "-h"}, 2, "Usage of security review:\n..."},
      {{"security", "freeze", "--output", "  "}, 1, "security freeze failed: output dir is required\n"},
      {{"scale"}, 2, "missing scale command\n"},
      {{"scale", "sim"}, 2, "unknown scale command: sim\n"},
      {{"scale", "simulate", "--output", "x"}, 2, "flag provided but not defined: -output\n..."},
      {{"scale", "freeze", "--json"}, 1, "scale freeze failed: output dir is required\n"},
      {{"marketplace"}, 2, "missing marketplace command\n"},
      {{"marketplace", "list"}, 2, "unknown marketplace command: list\n"},
      {{"marketplace", "review", "--now", "x"}, 2, "flag provided but not defined: -now\n..."},
      {{"marketplace", "freeze"}, 1, "marketplace freeze failed: output dir is required\n"},
      {{"marketplace", "freeze", "--output", " \t", "--json"}, 1, "marketplace freeze failed: output dir is required\n"},
  };
  TempDir work;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = run(c.args, work.path());
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, "");
    if (c.err.size() > 3 && c.err.compare(c.err.size() - 3, 3, "...") == 0)
      EXPECT_TRUE(startsWith(r.err, c.err.substr(0, c.err.size() - 3))) << r.err;
    else
      EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(testsupport::names(work.path()).empty());
}

TEST(Knowledge, ValidateAndFreeze) {
  TempDir dir;
  const std::string root = dir.mkdir("root");
  auto empty = run({"knowledge", "validate", "--root", root});
  EXPECT_EQ(empty.code, 1);
  EXPECT_EQ(empty.out,
            "Tavrin Knowledge Factory Validation\nstatus: FAIL\nfinding: runbook_index_empty\n"
            "finding: evidence_index_empty\n");

  auto frozen = run({"knowledge", "freeze", "--root", root, "--output", dir.at("k0")});
  EXPECT_EQ(frozen.code, 1);
  EXPECT_EQ(lines(frozen.out)[1], "status: FAIL");
  EXPECT_EQ(testsupport::names(dir.at("k0")).size(), 7u);
  const jsonx::Value truth = parsed(testsupport::readAll(dir.at("k0/CURRENT_TRUTH_REPORT.json")));
  EXPECT_EQ(truth.getString("status"), "FAIL");
  EXPECT_EQ(truth.find("stale_findings")->items().at(0).asString(), "no_contracts_indexed");
  const std::string report = testsupport::readAll(dir.at("k0/ERA26_KNOWLEDGE_SKILL_FACTORY_REPORT.md"));
  EXPECT_NE(report.find("- skills_can_execute: false\n- stale_knowledge_detector_active: true\n"), std::string::npos);
  EXPECT_TRUE(textutil::hasSuffix(report, "themselves.\n- finding: runbook_index_empty\n- finding: evidence_index_empty\n"));
  verifiesWithStandardTools(dir.at("k0"));

  dir.write("root/TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md", "rollup\n");
  dir.write("root/workshop/runbooks/restart.md", "steps\n");
  auto pass = run({"knowledge", "validate", "--root", root});
  EXPECT_EQ(pass.code, 0);
  EXPECT_EQ(pass.out, "Tavrin Knowledge Factory Validation\nstatus: PASS\n");
  auto pj = run({"knowledge", "validate", "--root", root, "--json"});
  EXPECT_EQ(pj.out, "{\n  \"status\": \"PASS\"\n}\n");
  auto ok = run({"knowledge", "freeze", "--root", root, "--output", dir.at("k1"), "--json"});
  EXPECT_EQ(ok.code, 0);
  EXPECT_EQ(parsed(ok.out).getString("status"), "PASS");
  const jsonx::Value factory = parsed(testsupport::readAll(dir.at("k1/KNOWLEDGE_FACTORY.json")));
  EXPECT_EQ(factory.find("runbook_index")->find("runbooks")->items().at(0).getString("path"),
            "workshop/runbooks/restart.md");
  verifiesWithStandardTools(dir.at("k1"));
}

TEST(Knowledge, SkillListAndShow) {
  TempDir dir;
  auto l = run({"knowledge", "skill", "list", "--root", dir.path(), "stray", "--json"});
  EXPECT_EQ(l.code, 0);
  EXPECT_EQ(l.out,
            "Tavrin Knowledge Skills\n"
            "skill: classify-runtime-only-expansion-node version=1.0.0 owner=agente-scout can_execute=false\n"
            "skill: index-tavrin-evidence-bundle version=1.0.0 owner=agente-librarian can_execute=false\n"
            "skill: propose-tavrinctl-validator version=1.0.0 owner=agente-smith can_execute=false\n");
  EXPECT_EQ(parsed(run({"knowledge", "skill", "list", "--json"}).out).size(), 3u);

  auto s = run({"knowledge", "skill", "show", "", "propose-tavrinctl-validator", "--root", dir.path()});
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(s.out,
            "Tavrin Knowledge Skill\nskill_id: propose-tavrinctl-validator\nversion: 1.0.0\n"
            "owner_agent_id: agente-smith\ncan_execute: false\n"
            "evidence_ref: docs/tavrin-platform/roadmap/TAVRIN_ERA24_ERA30_STRATEGIC_ROADMAP_CONTRACT.md\n"
            "evidence_ref: deploy-logs/era25-agent-mission-runtime-20260610T113828Z/"
            "ERA25_AGENT_MISSION_RUNTIME_REPORT.md\n");
  auto j = run({"knowledge", "skill", "show", "--json", "index-tavrin-evidence-bundle"});
  EXPECT_EQ(j.code, 0);
  const jsonx::Value pkg = parsed(j.out);
  EXPECT_EQ(pkg.getString("owner_agent_id"), "agente-librarian");
  EXPECT_FALSE(pkg.find("command_proposal")->find("can_execute")->asBool());
}

TEST(Security, ReviewAndFreeze) {
  TempDir dir;
  auto r = run({"security", "review", "--root", dir.path()});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "Tavrin Security Guardian Healer Review\nstatus: PASS\nguardian_verdicts: 3\nthreat_signals: 3\n"
            "repair_can_execute: false\n");
  const jsonx::Value v = parsed(run({"security", "review", "--root", dir.path(), "--json"}).out);
  for (const char* part : {"abuse_report", "repair_proposal", "rollback_plan", "replacement_plan",
                           "blast_radius_estimate", "failure_domain_report"}) {
    SCOPED_TRACE(part);
    const jsonx::Value* refs = v.find(part)->find("evidence_refs");
    ASSERT_TRUE(refs && refs->isArray());
    ASSERT_EQ(refs->size(), 1u);
    EXPECT_EQ(refs->items()[0].asString(), "evidence_missing");
  }
  Strings order;
  for (const auto& g : v.find("guardian_verdicts")->items()) {
    EXPECT_EQ(g.getString("status"), "DENY");
    order.push_back(g.getString("proposal_id"));
  }
  EXPECT_EQ(order, (Strings{"era27-deny-public-exposure", "era27-deny-source-leakage", "era27-deny-ai-direct-mutation"}));
  EXPECT_EQ(run({"security", "review", "--root", "  "}).out, run({"security", "review", "--root", "."}).out);

  const std::string out = dir.at("deploy-logs/era27-security-guardian-healer-20260610T115428Z");
  auto f = run({"security", "freeze", "--root", dir.path(), "--output", out});
  EXPECT_EQ(f.code, 0) << f.err;
  EXPECT_EQ(lines(f.out), (Strings{"Tavrin Security Guardian Healer Freeze", "status: PASS", "output_dir: " + out,
                                   "report: " + platform::join(out, "ERA27_SECURITY_GUARDIAN_HEALER_REPORT.md"),
                                   "sha256sums: " + platform::join(out, "SHA256SUMS.txt")}));
  EXPECT_EQ(testsupport::names(out).size(), 10u);
  EXPECT_EQ(lines(testsupport::readAll(platform::join(out, "SHA256SUMS.txt"))).size(), 9u);
  verifiesWithStandardTools(out);
  // Frozen into its fixed directory, the report is evidence for the scale intelligence.
  auto s = run({"scale", "simulate", "--root", dir.path(), "--json"});
  const jsonx::Value scale = parsed(s.out);
  EXPECT_EQ(scale.find("latency_map")->find("evidence_refs")->items().at(0).asString(),
            "deploy-logs/era27-security-guardian-healer-20260610T115428Z/ERA27_SECURITY_GUARDIAN_HEALER_REPORT.md");
}

TEST(Scale, SimulateAndFreeze) {
  TempDir dir;
  auto r = run({"scale", "simulate", "--root", dir.path()});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "Tavrin Scale Intelligence Simulation\nstatus: PASS\n"
            "gate_simulation_digest: 4ad83820cc865fc44a2f3bb02e82370554143ac8282eb160b6afb0164cff81ca\n"
            "gate: gate-15 target_nodes=15 can_approve_deployment=false\n"
            "gate: gate-25 target_nodes=25 can_approve_deployment=false\n"
            "gate: gate-50 target_nodes=50 can_approve_deployment=false\n"
            "gate: gate-100 target_nodes=100 can_approve_deployment=false\n");
  dir.write("TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md", "rollup\n");
  EXPECT_EQ(lines(run({"scale", "simulate", "--root", dir.path()}).out)[2],
            "gate_simulation_digest: 67633d851e00917b0b2c5823e03d16445cba24a8a90919ad750a3d05d5d54e25");

  const std::string out = dir.at("o");
  auto f = run({"scale", "freeze", "--root", dir.path(), "--output", out});
  EXPECT_EQ(f.code, 0) << f.err;
  EXPECT_EQ(testsupport::names(out).size(), 9u);
  EXPECT_EQ(lines(testsupport::readAll(platform::join(out, "SHA256SUMS.txt"))).size(), 8u);
  verifiesWithStandardTools(out);
}

TEST(Marketplace, Review) {
  TempDir dir;
  const std::string root = dir.mkdir("root");
  auto r = run({"marketplace", "review", "--root", root});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "Tavrin Federation Economy Marketplace Review\nstatus: PASS\ntrust_granted_automatically: false\n"
            "partner_admitted: false\nadapter_installed: false\neconomic_action_applied: false\n");
  EXPECT_EQ(r.err, "");

  const auto refsOf = [&](const std::string& root) {
    auto j = run({"marketplace", "review", "--root", root, "--json"});
    EXPECT_EQ(j.code, 0);
    const jsonx::Value v = parsed(j.out);
    Strings keys;
    std::vector<Strings> refs;
    for (const auto& m : v.members()) {
      keys.push_back(m.key);
      if (const jsonx::Value* list = m.value.isObject() ? m.value.find("evidence_refs") : nullptr) {
        Strings one;
        for (const auto& item : list->items()) one.push_back(item.asString());
        refs.push_back(one);
      }
    }
    EXPECT_EQ(keys, (Strings{"schema", "status", "mode", "primary_agents", "federation_proposal", "trust_domain_review",
                             "volunteer_gateway_review", "partner_risk_report", "cost_model", "credit_model",
                             "gateway_incentive_report", "adapter_candidate_report", "sbom_review",
                             "marketplace_risk_report"}));
    EXPECT_EQ(refs.size(), 10u);
    return refs;
  };
  for (const auto& refs : refsOf(root)) EXPECT_EQ(refs, Strings{"evidence_missing"});

  // Below the directory holding the rollup document, references are relative to that directory.
  dir.write("root/TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md", "rollup\n");
  dir.write("root/deploy-logs/era28-simulation-scale-intelligence-20260610T120016Z/"
            "ERA28_SIMULATION_SCALE_INTELLIGENCE_REPORT.md",
            "scale\n");
  const std::string below = dir.mkdir("root/workshop/deeper");
  for (const auto& refs : refsOf(below))
    EXPECT_EQ(refs, (Strings{"deploy-logs/era28-simulation-scale-intelligence-20260610T120016Z/"
                             "ERA28_SIMULATION_SCALE_INTELLIGENCE_REPORT.md",
                             "TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md"}));
}

TEST(Marketplace, Freeze) {
  TempDir dir;
  const std::string root = dir.mkdir("root");
  const std::string out = dir.at("out");
  auto f = run({"marketplace", "freeze", "--root", root, "--output", out});
  EXPECT_EQ(f.code, 0) << f.err;
  EXPECT_EQ(lines(f.out),
            (Strings{"Tavrin Federation Economy Marketplace Freeze", "status: PASS", "output_dir: " + out,
                     "report: " + platform::join(out, "ERA29_FEDERATION_ECONOMY_MARKETPLACE_REPORT.md"),
                     "sha256sums: " + platform::join(out, "SHA256SUMS.txt")}));
  EXPECT_EQ(testsupport::names(out).size(), 13u);
  const Strings sums = lines(testsupport::readAll(platform::join(out, "SHA256SUMS.txt")));
  ASSERT_EQ(sums.size(), 12u);
  EXPECT_TRUE(std::is_sorted(sums.begin(), sums.end()));
  for (const auto& l : sums) EXPECT_NE(l.find("  ./"), std::string::npos) << l;
  const Strings report = lines(testsupport::readAll(platform::join(out, "ERA29_FEDERATION_ECONOMY_MARKETPLACE_REPORT.md")));
  ASSERT_EQ(report.size(), 26u);
  EXPECT_EQ(report[2], "status: PASS");
  verifiesWithStandardTools(out);
  const jsonx::Value whole = parsed(testsupport::readAll(platform::join(out, "FEDERATION_ECONOMY_MARKETPLACE.json")));
  EXPECT_EQ(whole.getString("schema"), "tavrin.agent.federation_economy_marketplace.v1");
  EXPECT_EQ(parsed(testsupport::readAll(platform::join(out, "SBOM_REVIEW.json"))).getString("schema"),
            "tavrin.agent.sbom_review.v1");

  // Again into the same directory with a file and a subdirectory left there, as JSON.
  dir.write("out/operator-notes.txt", "kept\n");
  dir.mkdir("out/older");
  auto j = run({"marketplace", "freeze", "--root", root, "--output", out, "--json"});
  EXPECT_EQ(j.code, 0) << j.err;
  const jsonx::Value res = parsed(j.out);
  EXPECT_EQ(res.find("findings"), nullptr);
  Strings keys;
  for (const auto& m : res.members()) keys.push_back(m.key);
  EXPECT_EQ(keys, (Strings{"status", "output_dir", "report_path", "sha256sums"}));
  const std::string again = testsupport::readAll(platform::join(out, "SHA256SUMS.txt"));
  EXPECT_EQ(lines(again).size(), 13u);
  EXPECT_NE(again.find("  ./operator-notes.txt\n"), std::string::npos);
  EXPECT_EQ(again.find("older"), std::string::npos);
  verifiesWithStandardTools(out);
}

}  // namespace

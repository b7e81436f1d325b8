/*
 * Tests the productization gate from its inputs to its written files. Small builders supply a
 * source summary under a temporary deploy-logs directory and a canned console snapshot, so a test
 * can spoil a single input and read off the resulting findings. The table test ties the record's
 * counts to the artifact lists, the build test covers the judgement without writing output, and
 * the freeze tests inspect the output directory after a failing verdict and after a failed write.
 * Source evidence has to be written before its checksums, and both before the gate runs.
 */
#include "internal/operatorproduct/operatorproduct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "internal/evidencekit/sums.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace operatorproduct {
namespace {

using testsupport::TempDir;

// Must not be the zero time, because fixedConsole expects a set one. The connection log test also
// compares this instant as text.
const timeutil::Time kTime = timeutil::Time::fromUnix(1767323045);  // 2026-01-02T03:04:05Z

// Ten views is the smallest number these tests show passing; the build test passes nine and
// expects operator_console_not_pass. Lower the default and the cases meant to pass will fail.
ConsoleSnapshot passingConsole(std::size_t views = 10) {
  ConsoleSnapshot s;
  s.status = "PASS";
  s.local_only = true;
  for (std::size_t i = 0; i < views; i++) s.views.push_back({"View " + std::to_string(i + 1), "PASS"});
  s.approval_queue = 3;
  return s;
}

// The snapshot is captured by value, so repeated calls return equal copies and the builder can
// outlive its argument. The roots vector is held by plain pointer instead: it has to live as long
// as the builder may be called. Null means the roots are not recorded.
ConsoleBuilder fixedConsole(ConsoleSnapshot snap, std::vector<std::string>* roots = nullptr) {
  return [snap, roots](std::string_view root, const timeutil::Time& t) {
    EXPECT_FALSE(t.isZero());
    if (roots) roots->push_back(std::string(root));
    return snap;
  };
}

// An Era203-Era230 summary that satisfies every check, with one key changed or dropped.
std::string sourceSummary(const std::string& key = "", const std::string& value = "") {
  // Values are raw JSON text, so a replacement string needs its own quotes, as in "\"pass\"",
  // while a boolean is passed bare. A key that is not listed here changes nothing and is not
  // reported.
  const std::vector<std::pair<std::string, std::string>> kv = {
      {"status", "\"PASS\""}, {"requires_operator_approval", "true"},
      {"requires_separate_written_authorization", "true"}, {"dry_run_only", "true"},
      {"website_deployment_performed", "false"}, {"vmid104_mutated", "false"}, {"tavrin_runtime_mutated", "false"},
      {"public_exposure_approved", "false"}, {"customer_system_access", "false"}, {"bridge_control_mode", "false"},
      {"ai_direct_mutation", "false"}, {"automatic_admission", "false"}, {"mutates_runtime", "false"},
      {"creates_vms", "false"},
  };
  std::string s = "{";
  for (const auto& [k, v] : kv) {
    // A key given without a value drops the member: sourceSummary("dry_run_only") yields a summary
    // without that flag. With no arguments the empty key matches no entry, so the full passing set
    // is written.
    if (k == key && value.empty()) continue;
    // Tests the text built so far and not the loop position, so no stray comma appears even when
    // the first member, status, is the one dropped.
    if (s.size() > 1) s += ",";
    s += "\"" + k + "\":" + (k == key ? value : v);
  }
  return s + "}";
}

std::string writeSource(const TempDir& root, const std::string& summary, const std::string& name = "1") {
  const std::string rel = "deploy-logs/era203-era230-demo-surface-operator-ui-offer-readiness-" + name;
  root.write(rel + "/" + kSourceSummaryName, summary);
  std::string sums;
  // The checksums are taken after the summary is on disk so that they cover its final content. An
  // Error converts to true on failure, hence EXPECT_FALSE for success.
  EXPECT_FALSE(evidencekit::writeTopLevelSums(testsupport::heldDir(root.at(rel)), sums));
  return root.at(rel);
}

// Returns a reference into the shared table, so the result needs no copy. An unknown name throws,
// which fails the calling test instead of comparing against a wrong entry.
const Artifact& artifact(const std::string& file) {
  for (const auto& a : artifacts())
    if (file == a.file) return a;
  throw std::out_of_range(file);
}

// Guards against a count and its list drifting apart: adding an entry to an artifact without
// raising its count, or the reverse, fails here. Era243 has no pair because it repeats the entries
// of Era242, and the closeouts and the shell page have no counted list.
TEST(ProductizationTables, EachCountIsTheLengthOfItsArtifactList) {
  const std::vector<std::pair<const char*, const char*>> pairs = {
      {"evidence_browser_component_count", "ERA232_EVIDENCE_BROWSER_INTEGRATION.html"},
      {"audit_timeline_event_count", "ERA233_AUDIT_TIMELINE_INTEGRATION.html"},
      {"topology_map_node_count", "ERA234_AUTHORIZED_TOPOLOGY_MAP_UI.html"},
      {"asset_detail_drawer_field_count", "ERA235_ASSET_DETAIL_EVIDENCE_DRAWER.json"},
      {"ai_recommendation_panel_count", "ERA236_AI_RECOMMENDATION_ONLY_PANEL.html"},
      {"approval_journal_field_count", "ERA237_OPERATOR_APPROVAL_JOURNAL.html"},
      {"evidence_export_item_count", "ERA238_EVIDENCE_EXPORT_FROM_CONSOLE.md"},
      {"ux_security_check_count", "ERA239_OPERATOR_UX_SECURITY_REGRESSION.json"},
      {"visual_qa_check_count", "ERA241_VISUAL_QA_REAL_HARNESS.md"},
      {"export_target_count", "ERA242_EXPORT_FACTORY_PLAN.md"},
      {"staging_check_count", "ERA244_KEZ_WWW_STAGING_FINAL.md"},
      {"auth_boundary_check_count", "ERA245_RESTRICTED_PORTAL_AUTH_BOUNDARY.md"},
      {"rollback_cache_check_count", "ERA246_ROLLBACK_CACHE_REHEARSAL.md"},
      {"monitoring_preflight_signal_count", "ERA247_MONITORING_PREFLIGHT.md"},
      {"publish_dry_run_step_count", "ERA248_CONTROLLED_PUBLISH_DRY_RUN_FINAL.md"},
      {"go_nogo_criteria_count", "ERA249_PUBLIC_DEMO_GO_NOGO_TEMPLATE.md"},
      {"pilot_simulator_step_count", "ERA251_PILOT_SIMULATOR_V2.html"},
      {"sanitized_data_record_count", "ERA252_SANITIZED_DATA_PACK.json"},
      {"discovery_rehearsal_check_count", "ERA253_READONLY_DISCOVERY_REHEARSAL.md"},
      {"admission_rehearsal_step_count", "ERA254_OPERATOR_ADMISSION_REHEARSAL.md"},
      {"recommendation_rehearsal_step_count", "ERA255_AI_RECOMMENDATION_REHEARSAL.md"},
      {"approval_rejection_drill_step_count", "ERA256_APPROVAL_REJECTION_DRILL.md"},
      {"evidence_export_drill_step_count", "ERA257_EVIDENCE_EXPORT_DRILL.md"},
      {"overlay_rehearsal_section_count", "ERA258_CUSTOMER_OVERLAY_REHEARSAL.md"},
      {"pilot_go_nogo_criteria_count", "ERA259_PILOT_GO_NOGO_FINAL_TEMPLATE.md"},
  };
  const jsonx::Value rec = BuildProductization("", kTime, fixedConsole(passingConsole())).toJSON();
  // The pairs cover every fixed count between console_view_count and successor_gates.
  std::vector<std::string> keys;
  bool in = false;
  // The order of the three tests leaves out both end markers. The stop is checked first, and the
  // flag is raised only after the push, so console_view_count itself is not collected and the
  // first key taken is evidence_browser_component_count.
  for (const auto& m : rec.members()) {
    if (m.key == "successor_gates") break;
    if (in) keys.push_back(m.key);
    if (m.key == "console_view_count") in = true;
  }
  // Fatal on purpose, since the loop below indexes both lists with the same i. A new count in the
  // record needs a new pair at the same position, because the names are compared in order.
  ASSERT_EQ(keys.size(), pairs.size());
  for (std::size_t i = 0; i < pairs.size(); i++) {
    SCOPED_TRACE(pairs[i].first);
    EXPECT_EQ(keys[i], pairs[i].first);
    EXPECT_EQ(static_cast<std::size_t>(rec.find(pairs[i].first)->asInt()), artifact(pairs[i].second).entries.size());
  }
  EXPECT_EQ(rec.find("era_count")->asInt(), 30);
  // One file per era from 231 to 260, each named after its era (231: the shell page).
  std::set<int> eras;
  std::set<std::string> names;
  for (const auto& a : artifacts()) {
    // Names are collected before the era test, so the manifest and the connection log, which have
    // era 0, are counted too: 30 era files plus 2 make the 32 distinct names expected below.
    names.insert(a.file);
    if (!a.era) continue;
    EXPECT_TRUE(eras.insert(a.era).second) << a.era;
    EXPECT_TRUE(textutil::hasPrefix(a.file, "ERA" + std::to_string(a.era) + "_")) << a.file;
  }
  // Thirty distinct integers with minimum 231 and maximum 260 can only be the full range, so these
  // three checks together rule out a gap.
  EXPECT_EQ(eras.size(), 30u);
  EXPECT_EQ(*eras.begin(), 231);
  EXPECT_EQ(*eras.rbegin(), 260);
  EXPECT_EQ(names.size(), 32u);
}

TEST(ProductizationBuild, Checks) {
  ConsoleSnapshot failing = passingConsole();
  failing.status = "FAIL";
  struct Case {
    const char* name;
    std::string summary;  // "" writes no source directory; "-" a directory without the JSON file
    ConsoleSnapshot console;
    std::vector<std::string> findings;
  };
  // Findings are compared as ordered lists, so the order in which the gate appends them is part of
  // the contract. The last two cases also show that an absent boundary flag is no violation:
  // neither expects source_boundary_violation, although creates_vms and its like cannot be read.
  // Missing required flags, in contrast, do give source_gate_flags_missing.
  const Case cases[] = {
      {"all in order", sourceSummary(), passingConsole(), {}},
      {"creates VMs", sourceSummary("creates_vms", "true"), passingConsole(), {"source_boundary_violation"}},
      {"status in lower case", sourceSummary("status", "\"pass\""), passingConsole(), {"era203_era230_source_not_pass"}},
      {"dry_run_only absent", sourceSummary("dry_run_only"), passingConsole(), {"source_gate_flags_missing"}},
      {"console failed", sourceSummary(), failing, {"operator_console_not_pass"}},
      {"nine views", sourceSummary(), passingConsole(9), {"operator_console_not_pass"}},
      {"directory without its JSON", "-", passingConsole(), {"era203_era230_source_not_pass", "source_gate_flags_missing"}},
      {"empty root, failing console",
       "",
       failing,
       {"era203_era230_source_missing", "era203_era230_source_not_pass", "era203_era230_sha256sums_not_pass",
        "operator_console_not_pass", "source_gate_flags_missing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    std::string dir;
    if (c.summary == "-") {
      // The checksums are still written for this directory, so only the missing summary is at
      // fault and no checksum finding is expected.
      dir = root.mkdir("deploy-logs/era203-era230-demo-surface-operator-ui-offer-readiness-1");
      std::string sums;
      ASSERT_FALSE(evidencekit::writeTopLevelSums(testsupport::heldDir(dir), sums));
    } else if (!c.summary.empty()) {
      dir = writeSource(root, c.summary);
    }
    std::vector<std::string> roots;
    // The padding spaces check the trimming: the builder must receive the bare path, and the
    // source directory found must equal the unpadded one.
    const Productization r = BuildProductization(" " + root.path() + " ", kTime, fixedConsole(c.console, &roots));
    EXPECT_EQ(r.findings, c.findings);
    EXPECT_EQ(r.status, c.findings.empty() ? "PASS" : "FAIL");
    EXPECT_EQ(r.source_era203_era230_dir, dir);
    EXPECT_EQ(r.source_era203_era230_status, c.summary.empty() || c.summary == "-" ? "MISSING" : r.source_era203_era230_status);
    // Comparing with a one-element list also proves that a build calls the console builder exactly
    // once.
    EXPECT_EQ(roots, std::vector<std::string>{root.path()});
    EXPECT_EQ(r.console_view_count, static_cast<std::int64_t>(c.console.views.size()));
    const jsonx::Value v = r.toJSON();
    // The findings key is left out of the JSON when the list is empty, so readers must treat its
    // absence as no findings.
    EXPECT_EQ(v.find("findings") != nullptr, !c.findings.empty());
    // Checked for passing and failing records alike: a PASS here does not unblock G2 or G3.
    EXPECT_EQ(jsonx::evidenceJSON(*v.find("successor_gates")),
              "[\n  {\n    \"id\": \"G2\",\n    \"scope\": \"Era261-Era286\",\n    \"status\": "
              "\"BLOCKED_UNTIL_PREVIOUS_GOAL_COMPLETE\"\n  },\n  {\n    \"id\": \"G3\",\n    \"scope\": "
              "\"Era287-Era300\",\n    \"status\": \"BLOCKED_UNTIL_PREVIOUS_GOAL_COMPLETE\"\n  }\n]\n");
  }
}

TEST(ProductizationFreeze, EmptyRootWritesEverythingAndFails) {
  TempDir root;
  ConsoleSnapshot failing = passingConsole();
  failing.status = "FAIL";
  int snapshots = 0;
  const ConsoleBuilder console = [&](std::string_view, const timeutil::Time& t) {
    EXPECT_EQ(t, kTime);
    snapshots++;
    return failing;
  };
  FreezeResult r;
  // A FAIL verdict is not an error. The freeze returns success and writes the evidence of the
  // failure.
  ASSERT_FALSE(FreezeProductization(root.path(), root.at("out"), kTime, console, r));
  EXPECT_EQ(snapshots, 2);  // the record's and the console page's
  const std::string out = root.at("out");
  EXPECT_EQ(testsupport::names(out).size(), 35u);
  // The split yields an empty piece after the final newline, so 35 pieces are 34 lines, one fewer
  // than the files in the directory.
  EXPECT_EQ(textutil::split(testsupport::readAll(r.paths.sha256sums), "\n").size(), 35u);  // 34 lines
  for (const char* c : {"ERA240_OPERATOR_CONSOLE_CLOSEOUT_REPORT.md", "ERA250_PUBLIC_DEMO_SURFACE_CLOSEOUT_REPORT.md",
                        "ERA260_PILOT_REHEARSAL_CLOSEOUT_REPORT.md"})
    EXPECT_NE(testsupport::readAll(platform::join(out, c)).find("\n\nstatus: FAIL\nera_range: 231-260\n\n- local_only: true\n"),
              std::string::npos)
        << c;
  for (const auto& a : artifacts()) {
    const std::string text = testsupport::readAll(platform::join(out, a.file));
    if (a.kind == Kind::MarkdownList) {
      EXPECT_EQ(text, renderMarkdownList(a.title, a.entries));
      // The status line of a Markdown list is fixed text: it reads PASS although this record is
      // FAIL. The JSON files below carry the record's own status.
      EXPECT_NE(text.find("\nstatus: PASS\nmode: dry-run only\n"), std::string::npos);
    }
    if (a.kind == Kind::JSONFile) {
      jsonx::Value v;
      ASSERT_FALSE(jsonx::parse(text, v)) << a.file;
      EXPECT_EQ(v.getString("status"), "FAIL") << a.file;
    }
    if (a.kind == Kind::HTMLList || a.kind == Kind::Shell) {
      // The pages do not show the gate's verdict. Here the record and the snapshot are both FAIL,
      // yet the views handed in are PASS, and only view statuses may reach the shell page.
      EXPECT_EQ(text.find("FAIL"), std::string::npos) << a.file;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), a.kind == Kind::Shell ? 1 : 0) << a.file;
    }
  }
  // Era243 repeats Era242's entries under its own title.
  const auto body = [&](const char* file) {
    const std::string text = testsupport::readAll(platform::join(out, file));
    // Drops the title line and keeps the rest from its newline on, so two lists with different
    // titles can be compared.
    return text.substr(text.find('\n'));
  };
  EXPECT_EQ(body("ERA243_DATASHEET_DECK_SYNC_GATE.md"), body("ERA242_EXPORT_FACTORY_PLAN.md"));
  EXPECT_TRUE(textutil::hasPrefix(testsupport::readAll(platform::join(out, "ERA243_DATASHEET_DECK_SYNC_GATE.md")),
                                  "# Era243 Datasheet/Deck Sync Gate\n"));
  const std::vector<std::string> manifest =
      textutil::split(testsupport::readAll(platform::join(out, "ERA231_ERA260_MANIFEST.tsv")), "\n");
  ASSERT_EQ(manifest.size(), 32u);  // 31 lines and the final newline
  EXPECT_EQ(manifest[0], "era\tartifact\tstatus");
  // Index 0 is the header, so era n sits at index n - 230, and 260 at index 30. The status column
  // stays PASS even in this failing freeze, as renderManifest takes no record.
  EXPECT_EQ(manifest[1], "231\tERA231_OPERATOR_CONSOLE_PRODUCTIZATION_SHELL.html\tPASS");
  EXPECT_EQ(manifest[30], "260\tERA260_PILOT_REHEARSAL_CLOSEOUT_REPORT.md\tPASS");
  EXPECT_EQ(testsupport::readAll(platform::join(out, "connection-log-era231-era260-operator-console-productization.tsv")),
            "timestamp_utc\tconnection_id\tresult\n2026-01-02T03:04:05Z\tlocal-era231-era260-productization\t"
            "no-network-no-runtime-mutation\n");
  // An exact comparison, so key order, indentation and the final newline count as well as the
  // values.
  EXPECT_EQ(testsupport::readAll(platform::join(out, "ERA252_SANITIZED_DATA_PACK.json")),
            "{\n  \"customer_system_access\": false,\n  \"records\": [\n    {\n      \"asset_id\": \"sim-camera-001\",\n"
            "      \"kind\": \"camera\"\n    },\n    {\n      \"asset_id\": \"sim-plc-001\",\n      \"kind\": \"plc\"\n"
            "    },\n    {\n      \"asset_id\": \"sim-meter-001\",\n      \"kind\": \"meter\"\n    }\n  ],\n"
            "  \"status\": \"FAIL\"\n}\n");
}

TEST(ProductizationArtifacts, ConsolePageEscapesWhatItShows) {
  Productization r = BuildProductization("", kTime, fixedConsole(passingConsole()));
  r.source_era203_era230_dir = "/roots/a&b<c>/deploy-logs/era203-x";
  ConsoleSnapshot snap = passingConsole(3);
  // Markup goes into the title and quotes into the status, because both are free text from the
  // console and have to be escaped separately.
  snap.views[1] = {"<script>alert('x')</script>", "FAIL \"quoted\""};
  const std::string page = renderConsoleShell(r, snap);
  EXPECT_NE(page.find("<p>/roots/a&amp;b&lt;c&gt;/deploy-logs/era203-x</p>"), std::string::npos);
  EXPECT_NE(page.find("<strong>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</strong><span class=\"status\">FAIL "
                      "&#34;quoted&#34;</span>"),
            std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  // Three views give four pieces, the first being the text before any item.
  EXPECT_EQ(textutil::split(page, "<li>").size(), 4u);  // one item per view
  for (const char* absent : {"<form", "<link", "<script", "http"}) EXPECT_EQ(page.find(absent), std::string::npos) << absent;
}

TEST(ProductizationFreeze, AFailingWriteStopsTheLaterEntriesAndTheJSONFiles) {
  TempDir root;
  // A directory with a child occupies the name of the Era238 file, so the file cannot be put in
  // place. That lies in the middle of the artifacts, which lets the test look at entries on both
  // sides of the failure.
  root.mkdir("out/ERA238_EVIDENCE_EXPORT_FROM_CONSOLE.md/occupied");
  FreezeResult r;
  EXPECT_TRUE(FreezeProductization(root.path(), root.at("out"), kTime, fixedConsole(passingConsole()), r));
  // Written ahead: a failing write places none of the entries written before it.
  EXPECT_FALSE(platform::exists(root.at("out/ERA237_OPERATOR_APPROVAL_JOURNAL.html")));
  EXPECT_FALSE(platform::exists(root.at("out/ERA241_VISUAL_QA_REAL_HARNESS.md")));
  for (const char* json : {"ERA235_ASSET_DETAIL_EVIDENCE_DRAWER.json", "ERA239_OPERATOR_UX_SECURITY_REGRESSION.json",
                           "ERA252_SANITIZED_DATA_PACK.json"})
    EXPECT_FALSE(platform::exists(root.at(std::string("out/") + json))) << json;
  // A failed freeze leaves the output path empty but still hands back the built record, so a
  // caller can report the verdict along with the error.
  EXPECT_EQ(r.paths.output_dir, "");
  EXPECT_EQ(r.record.schema, "tavrin.era231_260.operator_console_productization.v1");
}

}  // namespace
}  // namespace operatorproduct

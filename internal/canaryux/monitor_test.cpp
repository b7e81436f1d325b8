// The closeout and the continuous monitor on small evidence trees: their readers, their
// decisions and the exact text of what they freeze.
#include "internal/canaryux/monitor.h"

#include <gtest/gtest.h>

#include <map>

#include "internal/testsupport/evidence_tree.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace canaryux {
namespace {

using testsupport::TempDir;

// A fixed clock keeps created_utc constant, which the exact-text comparisons need.
const timeutil::Time kAt = timeutil::Time::fromUnix(1781000000);  // 2026-06-09T10:13:20Z

// Spelled out again instead of read from the stages, so a report renamed only in the code turns up
// as MISSING in these tests.
const char* const kPlanReport = "ERA73_TAVRINCTL_CANARY_PLAN_REPORT.md";
const char* const kMonitorReport = "ERA77_CONTINUOUS_CANARY_MONITOR_PLAN_REPORT.md";

// Writes deploy-logs/<folder>/<report> with a manifest that lists it (or, with tampered, one
// that no longer matches) and sets the report's modification time.
std::string evidence(const TempDir& t, const std::string& folder, const std::string& report, const std::string& text,
                     std::int64_t mtime = 1780000000, bool tampered = false) {
  const std::string dir = "deploy-logs/" + folder + "/";
  const std::string path = t.write(dir + report, text);
  // One manifest line is the hash, two spaces and the file name relative to the folder.
  t.write(dir + "SHA256SUMS.txt", platform::sha256Hex(text) + "  " + report + "\n");
  // Written after the manifest, so the recorded hash belongs to the earlier text. The status line
  // itself is unchanged, which leaves the manifest as the one reason to refuse the report.
  if (tampered) t.write(dir + report, text + "tampered\n");
  // Has to come after the writes, since each write moves the modification time and the choice of
  // the newest report depends on it.
  testsupport::setMtime(path, mtime);
  return path;
}

std::string statusReport(const std::string& word) { return "# Evidence\n\nstatus: " + word + "\n"; }

std::string canaryPlan(const TempDir& t, const std::string& text, const std::string& folder = "era73-tavrinctl-canary-plan-1",
                       std::int64_t mtime = 1780000000) {
  // Tests with two plans pass their own folder and time, so which one is newest does not hang on
  // how fast the files were written.
  return evidence(t, folder, kPlanReport, text, mtime);
}

// The common tail of a blocked report. The boundary lines are constant text; the one finding is
// the part that varies.
std::string boundariesAndFindings(const std::string& finding) {
  return "\n## Boundaries\n\n- network_contact_performed: false\n- live_run_performed: false\n"
         "- write_operations: 0\n- automatic_admissions: 0\n- public_exposure: false\n- bridge_control_mode: false\n"
         "- ai_direct_mutation: false\n\n## Findings\n\n- " +
         finding + "\n";
}

// ---- closeout ----

TEST(CanaryCloseout, DecisionTable) {
  // The rows walk through three checks in order: run, live canary, final verifier. The first that
  // fails gives the status and the only finding. With an empty root all three reports are missing,
  // yet just the run sentence is expected.
  struct Case {
    const char* name;
    // The word that lets this check through is READY_FOR_LIVE_RUNNER, so a run report saying PASS
    // blocks.
    const char* run;  // nullptr: no report
    const char* live;
    bool liveTampered;
    const char* olderVerifier;
    const char* newerVerifier;
    const char* status;
    // Differs from the report's own word when the manifest does not match: a report saying PASS is
    // then read as SHA256_FAIL. Without a report it is MISSING.
    const char* liveWord;  // what the live canary reader says
  } cases[] = {
      {"empty root", nullptr, nullptr, false, nullptr, nullptr, "BLOCKED_PENDING_ERA75_RUN_PASS", "MISSING"},
      {"ready", "READY_FOR_LIVE_RUNNER", "PASS", false, nullptr, "COMPLETE", "PASS", "PASS"},
      {"run report saying PASS", "PASS", "PASS", false, nullptr, "PASS", "BLOCKED_PENDING_ERA75_RUN_PASS", "PASS"},
      {"run blocked on its gate", "BLOCKED_PENDING_READY_GATE", "PASS", false, nullptr, "PASS",
       "BLOCKED_PENDING_ERA75_RUN_PASS", "PASS"},
      {"live manifest does not match", "READY_FOR_LIVE_RUNNER", "PASS", true, nullptr, "PASS",
       "BLOCKED_PENDING_LIVE_CANARY_PASS", "SHA256_FAIL"},
      {"live says COMPLETE", "READY_FOR_LIVE_RUNNER", "COMPLETE", false, nullptr, "PASS",
       "BLOCKED_PENDING_LIVE_CANARY_PASS", "COMPLETE"},
      {"newer verifier not PASS", "READY_FOR_LIVE_RUNNER", "PASS", false, "PASS", "FAIL",
       "BLOCKED_PENDING_FINAL_VERIFIER_PASS", "PASS"},
      {"no verifier", "READY_FOR_LIVE_RUNNER", "PASS", false, nullptr, nullptr, "BLOCKED_PENDING_FINAL_VERIFIER_PASS",
       "PASS"},
  };
  // Looked up with at(), which throws for an unknown word, so a new blocking row without a
  // sentence here fails instead of being compared with an empty text.
  const std::map<std::string, std::string> sentences = {
      {"BLOCKED_PENDING_ERA75_RUN_PASS",
       "Era75 run-freeze readiness must be READY_FOR_LIVE_RUNNER before closeout can proceed"},
      {"BLOCKED_PENDING_LIVE_CANARY_PASS",
       "live read-only canary PASS evidence is required before closeout can proceed"},
      {"BLOCKED_PENDING_FINAL_VERIFIER_PASS",
       "Era69-Era72 final verifier PASS or COMPLETE evidence is required before closeout can pass"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each row, so no report left by one row can be the newest in the next.
    TempDir t;
    // Stays empty without a run report, which is also what evidenceOf returns then, so one
    // comparison below covers both cases.
    std::string runPath;
    if (c.run) runPath = evidence(t, "era75-tavrinctl-canary-run-1", "ERA75_TAVRINCTL_CANARY_RUN_REPORT.md", statusReport(c.run));
    if (c.live)
      evidence(t, "era71-live-readonly-canary-execution-1", "ERA71_LIVE_READONLY_CANARY_EXECUTION_REPORT.md",
               statusReport(c.live), 1780000000, c.liveTampered);
    // The older report sits in the folder ending in z and the newer in the one ending in a, with
    // times 1780000100 and 1780000900. A reader that went by name would take the older one, and
    // the row with PASS then FAIL would come out as PASS instead of blocked.
    if (c.olderVerifier)
      evidence(t, "era69-era72-final-verifier-z", "ERA69_ERA72_FINAL_VERIFIER_REPORT.md", statusReport(c.olderVerifier),
               1780000100);
    std::string verifierPath;
    if (c.newerVerifier)
      verifierPath = evidence(t, "era69-era72-final-verifier-a", "ERA69_ERA72_FINAL_VERIFIER_REPORT.md",
                              statusReport(c.newerVerifier), 1780000900);
    const CloseoutPackage r = BuildCloseoutPackage(t.path(), kAt);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.statusOf("run"), c.run ? c.run : "MISSING");
    EXPECT_EQ(r.evidenceOf("run"), runPath);
    EXPECT_EQ(r.statusOf("live_canary"), c.liveWord);
    EXPECT_EQ(r.statusOf("final_verifier"), c.newerVerifier ? c.newerVerifier : "MISSING");
    EXPECT_EQ(r.evidenceOf("final_verifier"), verifierPath);
    const bool ready = std::string(c.status) == "PASS";
    EXPECT_EQ(r.flag("closeout_ready"), ready);
    EXPECT_EQ(r.findings, ready ? std::vector<std::string>{} : std::vector<std::string>{sentences.at(c.status)});
    // Evidence that was not found leaves its key out of the JSON altogether. Whether the key is
    // there depends on the report being found, not on the word in it.
    EXPECT_EQ(r.toJSON().find("run_evidence") != nullptr, c.run != nullptr);
    // The steps are listed in full whatever the decision is.
    EXPECT_EQ(r.commands.size(), 10u);
  }
}

TEST(CanaryCloseout, ReportAndChecklistAreExact) {
  TempDir t;
  // With an empty tree the record holds no evidence path, so the expected header can be written
  // out without the temporary folder's name.
  const CloseoutPackage r = BuildCloseoutPackage(t.path(), kAt);
  const std::string report = renderCloseoutReport(r);
  // The report is compared in two pieces, the header here and the tail from Boundaries on; the
  // command lines between them are not checked. The search text begins at the second of two
  // newlines, so the first one remains at the end of the expected header.
  EXPECT_EQ(report.substr(0, report.find("\n## Commands")),
            "# Tavrin Era76 tavrinctl Canary Closeout\n\nstatus: BLOCKED_PENDING_ERA75_RUN_PASS\n"
            "created_utc: 2026-06-09T10:13:20Z\nrun_status: MISSING\nlive_canary_status: MISSING\n"
            "final_verifier_status: MISSING\ncloseout_ready: false\n");
  EXPECT_TRUE(textutil::hasSuffix(
      report, boundariesAndFindings("Era75 run-freeze readiness must be READY_FOR_LIVE_RUNNER before closeout can proceed")));
  // The checklist carries the status lines but neither created_utc nor closeout_ready, and its
  // boxes are printed even while the closeout is blocked.
  EXPECT_EQ(renderCloseoutChecklist(r),
            "# Era76 Canary Closeout Checklist\n\nstatus: BLOCKED_PENDING_ERA75_RUN_PASS\nrun_status: MISSING\n"
            "live_canary_status: MISSING\nfinal_verifier_status: MISSING\n\n- [ ] Confirm live canary PASS evidence.\n"
            "- [ ] Confirm final verifier PASS or COMPLETE evidence.\n"
            "- [ ] Confirm connection logs are present and SHA covered.\n"
            "- [ ] Confirm SHA256SUMS verification before closeout.\n"
            "- [ ] Confirm no writes, no automatic admission, no public exposure, no bridge control-mode, and no AI "
            "direct mutation.\n");
  // T is not a time, which shows that the stamp goes into the row as given. The log is a
  // tab-separated heading and a single row.
  EXPECT_EQ(closeoutConnectionLog("T"),
            "timestamp_utc\tconnection_id\tresult\nT\tlocal-era76-tavrinctl-canary-closeout\t"
            "no-network-no-runtime-mutation\n");
}

// ---- monitor plan ----

TEST(MonitorPlanStage, CommandsAndNames) {
  const std::vector<CommandStep> steps = monitorCommands();
  // An ASSERT because steps[4] is read below and would lie past the end of a shorter list.
  ASSERT_EQ(steps.size(), 5u);
  // Ids and eras are joined into one string, so a change of order, number or pairing shows up in a
  // single comparison.
  std::string ids;
  for (const auto& s : steps) {
    ids += s.id + "/" + std::to_string(s.era) + " ";
    for (const auto& f : s.flags) EXPECT_FALSE(f.value) << s.id << " " << f.name;
    // Without this count the loop above would also pass for a step that has no flags at all.
    EXPECT_EQ(s.flags.size(), 3u);
  }
  EXPECT_EQ(ids,
            "era77_schedule_policy/77 era77_monitor_check/77 era78_drift_detector/78 era79_alert_thresholds/79 "
            "era80_monitor_closeout/80 ");
  EXPECT_EQ(steps[4].command,
            "tavrinctl canary monitor-freeze --root . --output deploy-logs/era77-continuous-canary-monitor-plan-"
            "<timestamp>");
  EXPECT_EQ(monitorConnectionLog("T"),
            "timestamp_utc\tconnection_id\tresult\nT\tlocal-era77-continuous-canary-monitor-plan\t"
            "no-network-no-runtime-mutation\n");
  EXPECT_EQ(monitorPlanStage().connectionLog, "connection-log-era77-continuous-canary-monitor.tsv");
  // The plan stage sets no checklist, so only the check stage has a checklist name to pin.
  EXPECT_FALSE(monitorPlanStage().checklist.present());
  EXPECT_EQ(monitorCheckStage().checklist.name, "ERA77_CONTINUOUS_CANARY_MONITOR_CHECKLIST.md");
}

TEST(MonitorPlanStage, WhatTheCanaryPlanSays) {
  // Each row gives a report text and the word the reader should draw from it. Whether the stage
  // passes is worked out from that word in the loop, so the table needs no column for it.
  struct Case {
    const char* name;
    std::string text;
    std::string word;
  } cases[] = {
      {"pass", statusReport("PASS"), "PASS"},
      {"complete is no pass here", statusReport("COMPLETE"), "COMPLETE"},
      {"blocked plan", statusReport("BLOCKED_PENDING_ERA69_ERA72_PASS"), "BLOCKED_PENDING_ERA69_ERA72_PASS"},
      {"blanks around", "#\n\n   status:   PASS   \n", "PASS"},
      {"only the first status line", "status: FAIL\nstatus: PASS\n", "FAIL"},
      {"lower case", statusReport("pass"), "pass"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    const std::string path = canaryPlan(t, c.text);
    const MonitorPlan m = BuildMonitorPlan(t.path(), kAt);
    EXPECT_EQ(m.statusOf("era73_era76"), c.word);
    // The path is expected in each row: a report that blocks the stage is still recorded as its
    // evidence.
    EXPECT_EQ(m.evidenceOf("era73_era76"), path);
    // Anything but the exact word PASS must block. COMPLETE does so here although the closeout
    // accepts it from the final verifier, and so does lower-case "pass".
    const bool ready = c.word == "PASS";
    EXPECT_EQ(m.status, ready ? "PASS" : "BLOCKED_PENDING_ERA73_ERA76_PASS");
    EXPECT_EQ(m.flag("can_start_monitor"), ready);
    EXPECT_EQ(m.commands.size(), 5u);
  }
}

TEST(MonitorPlanStage, WhichPlanCounts) {
  {
    TempDir t;  // the newest by modification time decides, even when blocked beside an older pass
    // Names run against times here: z is the older folder and a the newer, so a choice by name
    // would find the PASS and the expectation below would fail.
    canaryPlan(t, statusReport("PASS"), "era73-tavrinctl-canary-plan-z", 1780000100);
    canaryPlan(t, statusReport("BLOCKED_PENDING_ERA69_ERA72_PASS"), "era73-tavrinctl-canary-plan-a", 1780000900);
    EXPECT_EQ(BuildMonitorPlan(t.path(), kAt).status, "BLOCKED_PENDING_ERA73_ERA76_PASS");
  }
  {
    TempDir t;  // an empty manifest verifies, a missing one does not
    canaryPlan(t, statusReport("PASS"));
    t.write("deploy-logs/era73-tavrinctl-canary-plan-1/SHA256SUMS.txt", "");
    EXPECT_EQ(latestEra73Era76Status(t.path()).status, "PASS");
    // A true result from removeFile means failure. This is an ASSERT because a manifest left in
    // place would keep the status at PASS and make the next line fail for the wrong reason.
    ASSERT_FALSE(platform::removeFile(t.at("deploy-logs/era73-tavrinctl-canary-plan-1/SHA256SUMS.txt")));
    EXPECT_EQ(latestEra73Era76Status(t.path()).status, "SHA256_FAIL");
  }
}

TEST(MonitorPlanStage, ReportIsExact) {
  TempDir t;
  const MonitorPlan blocked = BuildMonitorPlan(t.path(), kAt);
  // No canary plan was found, so the key is absent rather than present with an empty value.
  EXPECT_EQ(blocked.toJSON().find("era73_era76_evidence"), nullptr);
  std::string want =
      "# Tavrin Era77-Era80 Continuous Canary Monitor Plan\n\nstatus: BLOCKED_PENDING_ERA73_ERA76_PASS\n"
      "created_utc: 2026-06-09T10:13:20Z\ncan_start_monitor: false\nera73_era76_status: MISSING\n\n## Commands\n\n";
  // The lines are built from monitorCommands instead of being typed out, so this test pins the
  // layout and the order of the flags, while CommandsAndNames pins ids and eras.
  for (const auto& s : monitorCommands())
    want += "- " + s.id + ": era=" + std::to_string(s.era) +
            " requires_operator_approval=false requires_network=false mutates_runtime=false command=`" + s.command +
            "`\n";
  want += boundariesAndFindings(
      "Era73-Era76 tavrinctl canary UX PASS evidence is required before continuous monitor UX can be marked ready");
  EXPECT_EQ(renderMonitorReport(blocked), want);

  // The same tree now gains a passing plan, and the second build must see it: nothing from the
  // blocked build is reused.
  const std::string path = canaryPlan(t, statusReport("PASS"));
  const std::string ready = renderMonitorReport(BuildMonitorPlan(t.path(), kAt));
  // The searched text runs from one newline to the blank line before the commands, so the three
  // values must stand next to each other in this order with the evidence last.
  EXPECT_NE(ready.find("\ncan_start_monitor: true\nera73_era76_status: PASS\nera73_era76_evidence: " + path + "\n\n"),
            std::string::npos);
  // An empty list of findings is written as a single "none" entry.
  EXPECT_TRUE(textutil::hasSuffix(ready, "\n## Findings\n\n- none\n"));
}

// ---- monitor check ----

std::string monitorPlan(const TempDir& t, const std::string& text, std::int64_t mtime = 1780000000,
                        bool tampered = false, const std::string& folder = "era77-continuous-canary-monitor-plan-1") {
  // Takes a whole report text, not just a status word, because the rows below need an
  // era73_era76_status line of their own beside the status.
  return evidence(t, folder, kMonitorReport, text, mtime, tampered);
}

// Checks two answers side by side: the decision, which rests on the monitor plan's status, and the
// shown era73_era76_status. The second row keeps them apart. The plan says PASS but recorded FAIL,
// so the stage passes and shows FAIL, even though the canary plan on disk says PASS.
TEST(MonitorCheckStage, DecisionAndTheEra73Era76Value) {
  struct Case {
    const char* name;
    std::string monitorText;  // "": no monitor plan report
    bool tampered;
    std::string canaryPlanWord;  // "": no canary plan report
    // The whole rest of the status line after trimming. "status: PASS now" therefore gives "PASS
    // now", which is not PASS and blocks.
    std::string monitorWord;
    // MISSING in this column comes from the canary plan reader, reached when the monitor plan
    // gives no value and there is no canary plan report either.
    std::string era73era76;
  } cases[] = {
      {"ready", "status: PASS\nera73_era76_status: PASS\n", false, "", "PASS", "PASS"},
      {"the recorded value is shown only", "status: PASS\nera73_era76_status: FAIL\n", false, "PASS", "PASS", "FAIL"},
      {"no monitor plan, no canary plan", "", false, "", "MISSING", "MISSING"},
      {"no monitor plan, the canary plan's word", "", false, "BLOCKED_PENDING_ERA69_ERA72_PASS", "MISSING",
       "BLOCKED_PENDING_ERA69_ERA72_PASS"},
      {"no era73 line falls back", "status: PASS\n", false, "PASS", "PASS", "PASS"},
      {"empty era73 value falls back", "status: PASS\nera73_era76_status:\n", false, "", "PASS", "MISSING"},
      {"manifest fails, the line still counts", "status: PASS\nera73_era76_status: PASS\n", true, "", "SHA256_FAIL",
       "PASS"},
      {"lower-case pass", "status: pass\n", false, "", "pass", "MISSING"},
      {"further words", "status: PASS now\n", false, "", "PASS now", "MISSING"},
      {"blanks around", "  status:  PASS  \n", false, "", "PASS", "MISSING"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    // An empty text means that no folder is made at all; writing an empty report instead would
    // test a different case.
    if (!c.monitorText.empty()) monitorPlan(t, c.monitorText, 1780000000, c.tampered);
    if (!c.canaryPlanWord.empty()) canaryPlan(t, statusReport(c.canaryPlanWord));
    const MonitorCheck m = BuildMonitorCheck(t.path(), kAt);
    EXPECT_EQ(m.statusOf("monitor_plan"), c.monitorWord);
    EXPECT_EQ(m.text("era73_era76_status"), c.era73era76);
    const bool ready = c.monitorWord == "PASS";
    EXPECT_EQ(m.status, ready ? "PASS" : "BLOCKED_PENDING_ERA73_ERA76_PASS");
    // These flags and the two texts below must move together with the status. The name streamed
    // after each comparison tells which one did not.
    for (const char* flag : {"can_start_monitor", "monitor_check_ready", "runtime_sha_drift_alert_ready",
                             "mtls_denial_spike_alert_ready", "mutation_deny_anomaly_alert_ready",
                             "node_offline_alert_ready"})
      EXPECT_EQ(m.flag(flag), ready) << flag;
    for (const char* sub : {"drift_detector_status", "threshold_status"})
      EXPECT_EQ(m.text(sub), ready ? "READY" : "BLOCKED_PENDING_MONITOR_START") << sub;
    // A blocked check has exactly one finding, the same sentence whether the plan is missing,
    // altered or says another word.
    EXPECT_EQ(m.findings, ready ? std::vector<std::string>{}
                                : std::vector<std::string>{"Era77-Era80 monitor plan PASS evidence is required before "
                                                           "drift detector and alert thresholds can be marked ready"});
    // The fallback's path is not kept anywhere in the record.
    EXPECT_EQ(m.toJSON().find("era73_era76_evidence"), nullptr);
  }
}

TEST(MonitorCheckStage, NewestMonitorPlanDecides) {
  TempDir t;
  monitorPlan(t, "status: PASS\n", 1780000100, false, "era77-continuous-canary-monitor-plan-z");
  // The newer plan has the folder name that sorts first, so the path comparison below shows that
  // time decides and not the name. Its FAIL then blocks the stage although an older PASS is still
  // there.
  const std::string newest = monitorPlan(t, "status: FAIL\n", 1780000900, false, "era77-continuous-canary-monitor-plan-a");
  EXPECT_EQ(latestEra77MonitorStatus(t.path()).path, newest);
  EXPECT_EQ(BuildMonitorCheck(t.path(), kAt).status, "BLOCKED_PENDING_ERA73_ERA76_PASS");
}

// Calls the reader directly on a single file. There is no manifest and no evidence folder here,
// because the reader takes a plain path and checks neither.
TEST(MonitorCheckStage, FieldReader) {
  TempDir t;
  struct Case {
    const char* name;
    std::string text;
    std::string value;
  } cases[] = {
      {"plain", "status: PASS\nera73_era76_status: PASS\n", "PASS"},
      {"CRLF", "status: PASS\r\nera73_era76_status: COMPLETE\r\n", "COMPLETE"},
      {"first line wins", "era73_era76_status: A\nera73_era76_status: B\n", "A"},
      {"blanks around", "   era73_era76_status:   X Y  \n", "X Y"},
      {"no list marker allowed", "- era73_era76_status: PASS\n", ""},
      {"nothing cut off", "era73_era76_status: PASS evidence=deploy-logs/x\n", "PASS evidence=deploy-logs/x"},
      {"case counts", "ERA73_ERA76_STATUS: PASS\n", ""},
      {"key must end at the colon", "era73_era76_status_old: PASS\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row overwrites the same file, and write returns its path. The reader opens the file
    // afresh on each call, so nothing carries over between rows.
    EXPECT_EQ(monitorPlanField(t.write("r.md", c.text), "era73_era76_status"), c.value);
  }
  // From here on there is no file to read: an empty path, a blank one, a missing file and a
  // directory. The check stage relies on the empty answer to reach its canary plan fallback.
  EXPECT_EQ(monitorPlanField("", "era73_era76_status"), "");
  EXPECT_EQ(monitorPlanField(" \t", "era73_era76_status"), "");
  EXPECT_EQ(monitorPlanField(t.at("missing.md"), "era73_era76_status"), "");
  EXPECT_EQ(monitorPlanField(t.mkdir("a-directory"), "era73_era76_status"), "");
}

// A pipe planted at the monitor plan report's path is reported as UNREADABLE and the field
// reader gives nothing instead of waiting for a writer.
TEST(MonitorCheckStage, PipeAtTheReportPath) {
  TempDir t;
  const std::string dir = t.mkdir("deploy-logs/era77-continuous-canary-monitor-plan-1");
  const std::string fifo = platform::join(dir, kMonitorReport);
  // Skipped where the system cannot make a FIFO, since a regular file in its place would prove
  // nothing about waiting.
  if (!testsupport::makeFifo(fifo)) GTEST_SKIP() << "no FIFOs here";
  // An empty manifest passes the hash check, which keeps SHA256_FAIL out of this case and leaves
  // the pipe as the only obstacle.
  t.write("deploy-logs/era77-continuous-canary-monitor-plan-1/SHA256SUMS.txt", "");
  // Opening a FIFO for reading normally waits until a writer appears, so a plain open would hang
  // the test. Both reads therefore run inside the helper, which is given the pipe's path.
  const MonitorCheck m = testsupport::finishesWithoutBlocking([&] { return BuildMonitorCheck(t.path(), kAt); }, {fifo});
  EXPECT_EQ(m.statusOf("monitor_plan"), "UNREADABLE");
  EXPECT_EQ(m.text("era73_era76_status"), "MISSING");  // from the canary plan fallback
  EXPECT_EQ(testsupport::finishesWithoutBlocking([&] { return monitorPlanField(fifo, "status"); }, {fifo}), "");
}

TEST(MonitorCheckStage, ReportAndChecklistAreExact) {
  TempDir t;
  // There is no canary plan in this tree, so the PASS shown for era73_era76_status below can only
  // come from the line in this report.
  const std::string path = monitorPlan(t, "status: PASS\nera73_era76_status: PASS\n");
  const MonitorCheck m = BuildMonitorCheck(t.path(), kAt);
  const std::string report = renderMonitorCheckReport(m);
  // The evidence path changes with the temporary folder and is spliced into the expected text;
  // everything around it is fixed.
  EXPECT_EQ(report.substr(0, report.find("\n## Commands")),
            "# Tavrin Era77-Era80 Continuous Canary Monitor Check\n\nstatus: PASS\ncreated_utc: 2026-06-09T10:13:20Z\n"
            "monitor_plan_status: PASS\nmonitor_plan_evidence: " +
                path +
                "\nera73_era76_status: PASS\ncan_start_monitor: true\nmonitor_check_ready: true\n"
                "drift_detector_status: READY\nthreshold_status: READY\nruntime_sha_drift_alert_ready: true\n"
                "mtls_denial_spike_alert_ready: true\nmutation_deny_anomaly_alert_ready: true\n"
                "node_offline_alert_ready: true\n");
  EXPECT_TRUE(textutil::hasSuffix(report, "\n## Findings\n\n- none\n"));
  // Only the four values named in the stage's checklist appear above the boxes. The evidence path
  // is not one of them, so this text can be written out whole.
  EXPECT_EQ(renderMonitorCheckChecklist(m),
            "# Era77-Era80 Continuous Canary Monitor Check Checklist\n\nstatus: PASS\nmonitor_plan_status: PASS\n"
            "drift_detector_status: READY\nthreshold_status: READY\n\n"
            "- [ ] Verify runtime SHA drift detector is sourced from frozen canary evidence.\n"
            "- [ ] Verify mTLS denial spike threshold stays read-only and evidence-backed.\n"
            "- [ ] Verify mutation deny anomaly threshold keeps POST denial at 405.\n"
            "- [ ] Verify node offline/degraded alert threshold is explicit.\n"
            "- [ ] Verify topology, identity, certificate, runtime SHA, no-cert denial, and mutation drift inputs are "
            "present before live monitoring.\n"
            "- [ ] Confirm no network contact, no runtime writes, no automatic admission, no public exposure, no "
            "bridge control-mode, and no AI direct mutation.\n");
  // Pins the order of the keys as well as which ones exist. The evidence key follows its status
  // because a report was found. The keys from requires_network to ai_direct_mutation are not among
  // the fields the stage declares; the engine adds them.
  EXPECT_EQ(evidencekit::keysOf(m.toJSON()),
            (std::vector<std::string>{
                "schema", "created_utc", "status", "root", "monitor_plan_status", "monitor_plan_evidence",
                "era73_era76_status", "can_start_monitor", "monitor_check_ready", "drift_detector_status",
                "threshold_status", "runtime_sha_drift_alert_ready", "mtls_denial_spike_alert_ready",
                "mutation_deny_anomaly_alert_ready", "node_offline_alert_ready", "requires_network", "mutates_runtime",
                "network_contact_performed", "live_run_performed", "write_operations", "automatic_admissions",
                "public_exposure", "bridge_control_mode", "ai_direct_mutation", "commands", "findings"}));
  // The id in the row is "local-" followed by the name the stage passes to nameFiles, so renaming
  // the stage changes this log too.
  EXPECT_EQ(monitorCheckConnectionLog("T"),
            "timestamp_utc\tconnection_id\tresult\nT\tlocal-era77-continuous-canary-monitor-check\t"
            "no-network-no-runtime-mutation\n");
}

}  // namespace
}  // namespace canaryux

/*
 * Tests the sequence audit against evidence trees built on disk, through BuildAudit, the records'
 * JSON and the rendered report. The helpers derive directory and file names from auditRanges
 * itself, so the trees follow the table, while expected ids and report text are written out and
 * must be edited when a row changes. The table-driven test starts from a tree with every range
 * closed and makes one change per case, so an open range can be traced to that change. The
 * remaining tests cover an empty tree, the form of the evidence path and a report that is a pipe.
 */
#include "internal/sequenceux/sequence_audit.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/era_evidence.h"

namespace sequenceux {
namespace {

using testsupport::EraEvidence;

timeutil::Time fixedTime() { return testutil::at("2026-06-22T00:00:00Z"); }

// The report directory of a range: deploy-logs/<pattern with the "*" filled>.
std::string rangeDir(const AuditRange& r, const std::string& fill = "20260601T000000Z") {
  // For "era81-readonly-bridge-plan-*" the result is
  // "deploy-logs/era81-readonly-bridge-plan-20260601T000000Z". The pattern needs a "*": without
  // one, find returns npos and replace throws.
  std::string pattern = r.directoryPattern;
  return "deploy-logs/" + pattern.replace(pattern.find('*'), 1, fill);
}

// The range's report saying the status, listed in its directory's manifest (or not).
std::string report(const EraEvidence& t, const AuditRange& r, const std::string& status,
                   EraEvidence::Listing listing = EraEvidence::Listing::Listed, const std::string& fill = "20260601T000000Z",
                   std::int64_t mtime = 0) {
  return t.report(rangeDir(r, fill) + "/" + r.report, {"# Report", "", "status: " + status}, mtime, listing);
}

// Uses the default fill, so a later report() call for the same range with that fill lands on the
// same path and replaces the PASS written here.
void closeAll(const EraEvidence& t) {
  for (const AuditRange& r : auditRanges()) report(t, r, "PASS");
}

// With no evidence at all, the eight ranges are open, which shows the missing-report form of each
// line. Key order and report text are compared whole, so adding, renaming or reordering a key
// fails here on purpose.
TEST(SequenceAudit, EmptyTreeRecordAndReportLineForLine) {
  EraEvidence t;
  const Audit a = BuildAudit(t.root(), fixedTime());
  EXPECT_EQ(a.status, "BLOCKED_PENDING_ERA69_ERA72_LIVE_PASS");
  EXPECT_EQ(a.openGateCount, 8);
  ASSERT_EQ(a.ranges.size(), 8u);
  const jsonx::Value v = a.toJSON();
  EXPECT_EQ(evidencekit::keysOf(v),
            (std::vector<std::string>{"schema", "created_utc", "status", "root", "open_gate_count", "ranges",
                                      "network_contact_performed", "live_run_performed", "write_operations",
                                      "automatic_admissions", "public_exposure", "bridge_control_mode",
                                      "ai_direct_mutation", "findings"}));
  // Five keys instead of six: "evidence" is left out of a range's JSON when no report matched.
  EXPECT_EQ(evidencekit::keysOf(v.find("ranges")->items()[0]),
            (std::vector<std::string>{"range_id", "name", "status", "sha256_status", "open"}));  // no evidence

  EXPECT_EQ(auditStage().frame.report(v),
            "# Tavrin Era69-Era88 Sequence Audit\n\n"
            "status: BLOCKED_PENDING_ERA69_ERA72_LIVE_PASS\n"
            "created_utc: 2026-06-22T00:00:00Z\n"
            "open_gate_count: 8\n"
            "\n## Ranges\n\n"
            "- era69_era72: status=MISSING sha256=missing open=true evidence=\n"
            "- era73_era76: status=MISSING sha256=missing open=true evidence=\n"
            "- era77_era80: status=MISSING sha256=missing open=true evidence=\n"
            "- era77_monitor_check: status=MISSING sha256=missing open=true evidence=\n"
            "- era81_era84: status=MISSING sha256=missing open=true evidence=\n"
            "- era81_bridge_scope: status=MISSING sha256=missing open=true evidence=\n"
            "- era85_era88: status=MISSING sha256=missing open=true evidence=\n"
            "- era85_recommendation_evidence: status=MISSING sha256=missing open=true evidence=\n"
            "\n## Boundaries\n\n"
            "- network_contact_performed: false\n- live_run_performed: false\n- write_operations: 0\n"
            "- automatic_admissions: 0\n- public_exposure: false\n- bridge_control_mode: false\n"
            "- ai_direct_mutation: false\n"
            "\n## Findings\n\n"
            "- era69_era72=MISSING\n- era73_era76=MISSING\n- era77_era80=MISSING\n- era77_monitor_check=MISSING\n"
            "- era81_era84=MISSING\n- era81_bridge_scope=MISSING\n- era85_era88=MISSING\n"
            "- era85_recommendation_evidence=MISSING\n");
}

// Each case changes a tree on which every range is closed, and names the one range left
// open with its status and checksum word (none: the audit passes).
TEST(SequenceAudit, WhatOpensARange) {
  // The lambdas below capture this reference and pick rows by position, while the expected ids are
  // spelled out. Reordering the table therefore breaks the cases rather than silently testing
  // another range.
  const std::vector<AuditRange>& ranges = auditRanges();
  struct Case {
    const char* name;
    std::function<void(const EraEvidence&)> change;
    const char* open;  // range id, or nullptr
    const char* status;
    const char* sums;
  } cases[] = {
      {"all closed", [](const EraEvidence&) {}, nullptr, nullptr, nullptr},
      {"COMPLETE closes the verifier range",
       [&](const EraEvidence& t) { report(t, ranges[0], "COMPLETE"); }, nullptr,
       nullptr, nullptr},
      {"COMPLETE does not close another range",
       [&](const EraEvidence& t) { report(t, ranges[1], "COMPLETE"); }, "era73_era76",
       "COMPLETE", "PASS"},
      {"PASS without a manifest",
       [&](const EraEvidence& t) { EXPECT_FALSE(platform::removeFile(t.at(rangeDir(ranges[1]) + "/SHA256SUMS.txt"))); },
       "era73_era76", "PASS", "FAIL"},
      {"PASS with a changed report",
       [&](const EraEvidence& t) { t.file(rangeDir(ranges[2]) + "/" + ranges[2].report, "status: PASS\n\nedited\n"); },
       "era77_era80", "PASS", "FAIL"},
      {"lower-case pass",
       [&](const EraEvidence& t) { report(t, ranges[3], "pass"); },
       "era77_monitor_check", "pass", "PASS"},
      {"no status line",
       [&](const EraEvidence& t) {
         // "result: PASS" is not a status line, so the word becomes UNKNOWN and PASS elsewhere in
         // the text does not count. The manifest still matches, which keeps the checksum word at
         // PASS.
         t.report(rangeDir(ranges[4]) + "/" + ranges[4].report, {"# Report", "", "result: PASS"});
       },
       "era81_era84", "UNKNOWN", "PASS"},
      {"a manifest name that climbs out of the directory",
       [&](const EraEvidence& t) {
         // The report itself is unchanged; the manifest vouches for a file beside the directory.
         t.file("deploy-logs/" + std::string(ranges[5].report), "# Report\n\nstatus: PASS\n");
         // The digest is that of the report inside the directory, but the name leads one level up.
         // The check has to fail although a file does exist at that place.
         t.manifest(rangeDir(ranges[5]), t.digestOf(rangeDir(ranges[5]) + "/" + ranges[5].report) + "  ../" +
                                             ranges[5].report + "\n");
       },
       "era81_bridge_scope", "PASS", "FAIL"},
      {"the newer directory by time is judged, not the greater name",
       [&](const EraEvidence& t) {
         // Name and time are set against each other: the 2099 directory has the earlier time
         // 1700000000 and says PASS, the 2020 one has 1800000000 and says BLOCKED. Choosing by
         // name would close the range. The directory from closeAll also matches and says PASS, so
         // picking that one would fail the case as well.
         report(t, ranges[6], "PASS", EraEvidence::Listing::Listed, "20990101T000000Z", 1700000000);
         report(t, ranges[6], "BLOCKED", EraEvidence::Listing::Listed, "20200101T000000Z", 1800000000);
       },
       "era85_era88", "BLOCKED", "PASS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tree per case keeps one case's change out of the next. closeAll has to run before
    // the change, or it would write its PASS reports over it.
    EraEvidence t;
    closeAll(t);
    c.change(t);
    const Audit a = BuildAudit(t.root(), fixedTime());
    // Cases without an open range end here, since the code below builds a std::string from c.open,
    // which must not be null.
    if (!c.open) {
      EXPECT_EQ(a.status, "PASS");
      EXPECT_EQ(a.openGateCount, 0);
      // The same empty list shows in two forms: null in the JSON and "- none" in the report.
      EXPECT_TRUE(a.toJSON().find("findings")->isNull());
      EXPECT_TRUE(textutil::hasSuffix(auditStage().frame.report(a.toJSON()), "\n## Findings\n\n- none\n"));
      continue;
    }
    EXPECT_EQ(a.status, "BLOCKED_PENDING_ERA69_ERA72_LIVE_PASS");
    EXPECT_EQ(a.openGateCount, 1);
    // Comparing the whole vector also proves that the change opened no second range.
    EXPECT_EQ(a.findings, std::vector<std::string>{std::string(c.open) + "=" + c.status});
    for (const RangeStatus& r : a.ranges) {
      if (r.rangeID != c.open) continue;
      EXPECT_TRUE(r.open);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.sha256Status, c.sums);
    }
  }
}

// The evidence is the matched path as joined under the root, not made relative to it.
TEST(SequenceAudit, EvidenceIsTheJoinedMatch) {
  EraEvidence t;
  closeAll(t);
  const Audit a = BuildAudit(t.root(), fixedTime());
  const AuditRange& r = auditRanges()[0];
  // The expected value is the full path under the tree's root, so a switch to root-relative
  // evidence would show here.
  EXPECT_EQ(a.ranges[0].evidence, t.at(rangeDir(r) + "/" + r.report));
  EXPECT_EQ(a.ranges[0].toJSON().getString("evidence"), a.ranges[0].evidence);
}

// A pipe planted at a report's place is refused by the readers, never waited on.
TEST(SequenceAudit, APipeAtTheReportIsNotWaitedOn) {
  EraEvidence t;
  const AuditRange& r = auditRanges()[7];
  const std::string pipe = t.at(rangeDir(r) + "/" + r.report);
  if (!t.fifo(rangeDir(r) + "/" + r.report)) GTEST_SKIP() << "no FIFOs here";
  // The manifest lists the pipe by name, so the checksum reader is led to it as well as the status
  // reader.
  t.manifest(rangeDir(r), std::string(64, '0') + "  " + r.report + "\n");
  const Audit a = testsupport::finishesWithoutBlocking([&] { return BuildAudit(t.root(), fixedTime()); }, {pipe});
  // UNREADABLE, not MISSING: the pattern did match a name, but no status could be read from it.
  // The range stays open either way.
  EXPECT_EQ(a.ranges[7].status, "UNREADABLE");
  EXPECT_EQ(a.ranges[7].sha256Status, "FAIL");
  EXPECT_TRUE(a.ranges[7].open);
}

}  // namespace
}  // namespace sequenceux

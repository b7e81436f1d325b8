// The era freezes' shared time rule and connection log.
#include "internal/evidencerules/era_freeze.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/evidencerules/rules.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"

namespace {

timeutil::Time parsed(const std::string& text) {
  timeutil::Time t;
  EXPECT_FALSE(timeutil::parseRFC3339(text, t)) << text;
  return t;
}

TEST(EraFreeze, ZeroInstantWhateverItsOffset) {
  struct Case {
    std::string text;
    bool zero;
  };
  const Case cases[] = {
      {"0001-01-01T00:00:00Z", true},
      {"0001-01-01T02:00:00+02:00", true},       // the same instant, written east of UTC
      {"0001-01-01T00:00:00+02:00", false},      // two hours before it
      {"0001-01-01T00:00:00.000000001Z", false}, // one nanosecond after it
      {"1970-01-01T00:00:00Z", false},
  };
  for (const auto& c : cases) EXPECT_EQ(evidencerules::isZeroInstant(parsed(c.text)), c.zero) << c.text;
  EXPECT_TRUE(evidencerules::isZeroInstant(timeutil::Time{}));
}

TEST(EraFreeze, ConnectionLogTakesTheGivenTimeOrReadsTheClock) {
  EXPECT_EQ(evidencerules::eraConnectionLog("soak-status", parsed("2026-06-02T12:30:45.75+02:00")),
            "timestamp_utc\tconnection\tresult\n2026-06-02T10:30:45Z\tlocal-soak-status\tno-network\n");
  timeutil::setNowForTesting(parsed("2027-01-02T03:04:05Z"));
  const std::string fromClock = evidencerules::eraConnectionLog("x", parsed("0001-01-01T00:00:00Z"));
  const std::string unset = evidencerules::eraConnectionLog("x", timeutil::Time{});
  timeutil::setNowForTesting(timeutil::Time{});
  EXPECT_EQ(fromClock, "timestamp_utc\tconnection\tresult\n2027-01-02T03:04:05Z\tlocal-x\tno-network\n");
  EXPECT_EQ(unset, fromClock);
  EXPECT_EQ(evidencerules::judgedNow(parsed("2026-06-02T12:00:00+02:00")).offsetSeconds, 0);
}

// The four files land in order under their names, the manifest covers them all, and a
// directory that cannot be made leaves the answer empty.
TEST(EraFreeze, ReportFreezeWritesItsFilesAndSealsThem) {
  testsupport::TempDir t;
  const std::string out = t.at("deploy-logs/freeze");
  evidencerules::ReportFreezeResult r;
  ASSERT_FALSE(evidencerules::writeReportFreeze(
      out, "PENDING", {"R.md", "report\n", "r.json", jsonx::Value::object(), "raw.log", "raw\n", "conn.tsv", "c\n"},
      r));
  jsonx::Value want = jsonx::Value::object();
  want.add("status", "PENDING");
  want.add("output_dir", out);
  want.add("report_path", t.at("deploy-logs/freeze/R.md"));
  want.add("json_path", t.at("deploy-logs/freeze/r.json"));
  want.add("raw_log", t.at("deploy-logs/freeze/raw.log"));
  want.add("sha256sums", t.at("deploy-logs/freeze/SHA256SUMS.txt"));
  EXPECT_EQ(testsupport::compact(r.toJSON()), testsupport::compact(want));
  EXPECT_EQ(testsupport::readAll(r.reportPath), "report\n");
  const std::string sums = testsupport::readAll(r.sha256sums);
  for (const char* name : {"R.md", "r.json", "raw.log", "conn.tsv"})
    EXPECT_NE(sums.find(std::string("  ") + name + "\n"), std::string::npos) << name;

  t.write("blocked", "a file where the directory would go");
  evidencerules::ReportFreezeResult failed;
  failed.status = "stale";
  EXPECT_TRUE(evidencerules::writeReportFreeze(t.at("blocked/freeze"), "PASS", {"R.md", "", "r.json", {}, "raw.log",
                                                                                "", "conn.tsv", ""},
                                               failed));
  EXPECT_EQ(testsupport::compact(failed.toJSON()), testsupport::compact(evidencerules::ReportFreezeResult{}.toJSON()));
}

TEST(EraFreeze, RequirementsSectionEscapesPathsAndFindings) {
  const std::vector<evidencerules::Requirement> reqs = {
      {"a", "pass", "deploy-logs/x\ny/R.md", "pass"},
      {"b", "missing", "", ""},
  };
  EXPECT_EQ(evidencerules::renderRequirementsSection(reqs, {}),
            "\n## Requirements\n\n- a: pass evidence=\"deploy-logs/x\\ny/R.md\" sha256=pass\n- b: missing\n");
  EXPECT_EQ(evidencerules::renderRequirementsSection({}, {"b: missing\r"}),
            "\n## Requirements\n\n\n## Findings\n\n- \"b: missing\\r\"\n");
}

}  // namespace

namespace {

// A freeze's output is warned of where no later audit looks: anywhere but below the root's
// deploy-logs folder (deploy-logs itself too), links resolved on both sides and a step back after
// a link taken from where the link leads, as the system reads it.
TEST(EraFreeze, OutputOutsideTheRootsDeployLogsIsWarnedOf) {
  testsupport::TempDir t;
  t.mkdir("root/deploy-logs/era22-a");
  t.mkdir("elsewhere");
  std::string real;
  ASSERT_FALSE(platform::realPath(t.path(), real));
  const std::string logs = platform::join({real, "root", "deploy-logs"});
  t.mkdir("elsewhere/deeper");
  const bool linked = !platform::makeSymlink(t.at("root"), t.at("root-link")) &&
                      !platform::makeSymlink(t.at("elsewhere/deeper"), t.at("root/deploy-logs/out"));
  struct Case {
    std::string root, output;
    std::string shown;  // the output as the warning names it; "" no warning
  };
  std::vector<Case> cases = {
      {t.at("root"), t.at("root/deploy-logs/era22-a"), ""},
      {t.at("root"), t.at("root/deploy-logs/era22-new/deeper"), ""},
      {t.at("root") + platform::separator(), " " + t.at("root/deploy-logs/era22-a") + " ", ""},
      {t.at("root"), "  ", ""},
      {t.at("root"), t.at("elsewhere"), platform::join(real, "elsewhere")},
      {t.at("root"), t.at("root/era22-a"), platform::join({real, "root", "era22-a"})},
      {t.at("root"), t.at("root/deploy-logs-2/x"), platform::join({real, "root", "deploy-logs-2", "x"})},
      {t.at("root"), t.at("root/deploy-logs/../elsewhere"), platform::join({real, "root", "elsewhere"})},
      // deploy-logs itself: the audits look in the folders below it
      {t.at("root"), t.at("root/deploy-logs"), logs},
      {t.at("root"), t.at("root/deploy-logs/era22-a/.."), logs},
  };
  if (linked) {
    cases.push_back({t.at("root-link"), t.at("root/deploy-logs/era22-a"), ""});
    cases.push_back({t.at("root"), t.at("root-link/deploy-logs/era22-a"), ""});
    // A step back after a link leads out: one step up from where the link leads.
    if (platform::separator() == '/') {
      cases.push_back({t.at("root"), t.at("root/deploy-logs/out") + "/../x", platform::join({real, "elsewhere", "x"})});
      cases.push_back({t.at("root"), t.at("root/deploy-logs/out") + "/../deeper/y",
                       platform::join({real, "elsewhere", "deeper", "y"})});
      cases.push_back({t.at("root"), t.at("root/deploy-logs/out/z"), platform::join({real, "elsewhere", "deeper", "z"})});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root + " " + c.output);
    const std::string w = evidencerules::outputOutsideRootWarning(c.root, c.output);
    EXPECT_EQ(w, c.shown.empty() ? "" : "output_dir " + c.shown + " does not lie below " + logs +
                                            ": later audits will not find it; run from the root, or give a full path");
  }
}

}  // namespace

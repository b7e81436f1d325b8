// The era freezes' shared time rule and connection log.
#include "internal/evidencerules/era_freeze.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace

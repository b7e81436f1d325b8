/*
 * Checks the time and duration functions of timeutil through tables of input text and expected
 * results. The parsers return an error value that converts to true on failure, so good input is
 * checked with a FALSE assertion and bad input with a TRUE one, while the result arrives through
 * the second argument. Timestamps are parsed first and then formatted, stamped or compared. The
 * clock test changes state that now() reads and puts it back before it ends.
 */
#include "internal/timeutil/timeutil.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace timeutil {
namespace {

TEST(RFC3339, ParseAndFormat) {
  struct C {
    std::string in, utc, own;
    int offset;
  };
  // Each row gives the input, its UTC form, its form in its own offset, and that offset in
  // seconds. For example 04:05:34+02:00 less 7200 seconds is 02:05:34Z. Both formats cut the
  // fraction, so 59.999999999 stays 59 and does not round up into March.
  const std::vector<C> cases = {
      {"2026-06-22T02:05:34Z", "2026-06-22T02:05:34Z", "2026-06-22T02:05:34Z", 0},
      {"2026-06-22T04:05:34+02:00", "2026-06-22T02:05:34Z", "2026-06-22T04:05:34+02:00", 7200},
      {"2026-01-01T00:30:00-01:00", "2026-01-01T01:30:00Z", "2026-01-01T00:30:00-01:00", -3600},
      {"2024-02-29T23:59:59.999999999Z", "2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z", 0},
      {"1969-12-31T23:59:59z", "1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z", 0},
  };
  for (const auto& c : cases) {
    Time t;
    // ASSERT ends the test at a failed parse, since the checks below would otherwise read a Time
    // that was not filled.
    ASSERT_FALSE(parseRFC3339(c.in, t)) << c.in;
    EXPECT_EQ(formatRFC3339UTC(t), c.utc);
    EXPECT_EQ(formatRFC3339(t), c.own);
    EXPECT_EQ(t.offsetSeconds, c.offset);
  }
  // Near misses: no time, no zone, month 13, 29 February in a common year, a space for the T, text
  // after the Z, and hour 24.
  for (const char* bad : {"", "2026-06-22", "2026-06-22T02:05:34", "2026-13-01T00:00:00Z", "2025-02-29T00:00:00Z",
                          "2026-06-22 02:05:34Z", "2026-06-22T02:05:34Zjunk", "2026-06-22T24:00:00Z", "yesterday"}) {
    Time t;
    EXPECT_TRUE(parseRFC3339(bad, t)) << bad;
  }
}

TEST(Stamps, Compact) {
  Time t;
  ASSERT_FALSE(parseRFC3339("2026-06-22T04:05:34+02:00", t));
  // The stamp is in UTC, so the +02:00 input loses two hours: 040534 becomes 020534.
  EXPECT_EQ(compactStamp(t), "20260622T020534Z");
  EXPECT_EQ(compactStampMillisZero(t), "20260622T020534000Z");
  Time n;
  ASSERT_FALSE(parseRFC3339("2026-06-22T02:05:34.5Z", n));
  // The nano form keeps the fraction without padding: .5 stays .5 and is not written with nine
  // digits.
  EXPECT_EQ(formatRFC3339Nano(n), "2026-06-22T02:05:34.5Z");
}

// Instants are ordered by the second, then the fraction, whatever their offsets, and years far
// off are ordered too.
TEST(Order, BySecondThenFraction) {
  // Uses EXPECT because ASSERT returns without a value, which a lambda returning a Time cannot do.
  auto at = [](const char* text) {
    Time t;
    EXPECT_FALSE(parseRFC3339(text, t)) << text;
    return t;
  };
  // The .9 and 1.1 pair fails if fractions are compared before seconds. The years 2262 and 2263
  // lie on either side of the last moment a signed 64-bit count of nanoseconds from 1970 can hold.
  const std::vector<std::pair<const char*, const char*>> earlierLater = {
      {"2026-06-01T00:00:00Z", "2026-06-01T00:00:00.5Z"},
      {"2026-06-01T00:00:00.9Z", "2026-06-01T00:00:01.1Z"},
      {"2026-06-01T02:00:00.25+02:00", "2026-06-01T00:00:00.5Z"},
      {"0001-01-01T00:00:00Z", "9999-12-31T23:59:59.999999999Z"},
      {"1000-01-01T00:00:00Z", "2026-01-01T00:00:00Z"},
      {"2262-01-01T00:00:00Z", "2263-01-01T00:00:00Z"},
      {"9000-01-01T00:00:00Z", "9999-01-01T00:00:00Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00.000000001Z"},
  };
  // Both directions are checked, so a comparison that answers true for everything fails too.
  for (const auto& [a, b] : earlierLater) {
    EXPECT_TRUE(at(a) < at(b)) << a << " " << b;
    EXPECT_FALSE(at(b) < at(a)) << a << " " << b;
  }
  // One instant in two offsets: neither before the other.
  EXPECT_FALSE(at("2026-06-01T02:00:00.5+02:00") < at("2026-06-01T00:00:00.5Z"));
  EXPECT_FALSE(at("2026-06-01T00:00:00.5Z") < at("2026-06-01T02:00:00.5+02:00"));
}

TEST(Clock, CanBeSetForTests) {
  Time fixed = Time::fromUnix(1781143534);
  setNowForTesting(fixed);
  EXPECT_EQ(formatRFC3339UTC(now()), "2026-06-11T02:05:34Z");
  // A zero Time must not become the reading itself: now() has to give a moment later than November
  // 2023. Without this call the fixed time would stay set for tests that run afterwards.
  setNowForTesting(Time{});
  EXPECT_GT(now().unixSeconds, 1700000000);
}

}  // namespace
}  // namespace timeutil

TEST(Duration, Parses) {
  struct Case {
    const char* text;
    std::int64_t nanos;
  };
  const std::int64_t s = 1000000000LL;
  // Digits past the ninth decimal are cut, not rounded: 14m59.9999999999s is one nanosecond short
  // of 15 minutes. The smallest value is reachable although its magnitude is one more than the
  // largest.
  const std::vector<Case> good = {
      {"15m", 900 * s},          {"900s", 900 * s},         {"1h30m", 5400 * s},     {"0.25h", 900 * s},
      {"14m59s", 899 * s},       {"0", 0},                  {"-0", 0},               {"+5s", 5 * s},
      {"-1.5s", -1500000000LL},  {"1.s", s},                {".5s", s / 2},          {"3ms", 3000000},
      {"4us", 4000},             {"4\xC2\xB5s", 4000},      {"4\xCE\xBCs", 4000},    {"7ns", 7},
      {"1h1m1s1ms1us1ns", 3661001001001LL}, {"2562047h47m16.854775807s", 9223372036854775807LL},
      {"-2562047h47m16.854775808s", std::numeric_limits<std::int64_t>::min()},
      {"14m59.9999999999s", 899 * s + 999999999},
  };
  for (const auto& c : good) {
    // Starts at -1, a result no row expects, so a parser that leaves the output untouched is
    // caught even for "0".
    std::int64_t got = -1;
    EXPECT_FALSE(timeutil::parseDuration(c.text, got)) << c.text;
    EXPECT_EQ(got, c.nanos) << c.text;
  }
  // A lone 0 needs no unit, but 00 and 15 do. The long value is one nanosecond above the maximum
  // and is accepted only with a minus sign.
  for (const char* bad : {"", " 15m", "15m ", "15 m", "15", "m", ".s", "1.5", "-", "+", "1d", "1M", "00", "1h 30m",
                          "2562047h47m16.854775808s", "9223372036854775808ns", "1e3s"}) {
    std::int64_t got = 0;
    EXPECT_TRUE(timeutil::parseDuration(bad, got)) << bad;
  }
}

// Durations beyond the range of the result are refused, however they are built: never read
// as a small duration after the arithmetic wrapped.
TEST(Duration, RefusesWhatIsBeyondTheRange) {
  struct Case {
    const char* name;
    const char* text;
  };
  // Each row passes the limit at a different step. 2562048h is 9223372800 seconds, above the
  // 9223372036.854775807 that fit, while in 9223372036.9s the whole seconds fit and only the
  // fraction goes over.
  const std::vector<Case> cases = {
      // Two parts of 2^63 each: their sum is 2^64, which an unsigned total wraps to zero.
      {"two halves that wrap, then fifteen minutes", "9223372036854775808ns9223372036854775808ns15m"},
      {"two halves that wrap", "9223372036854775808ns9223372036854775808ns"},
      {"negative, two halves that wrap", "-9223372036854775808ns9223372036854775808ns15m"},
      {"the largest value and one more", "9223372036854775807ns1ns"},
      {"the most negative value and one more", "-9223372036854775808ns1ns"},
      {"parts that only together pass the limit", "2562047h2562047h"},
      {"a fraction that carries one part over", "9223372036.9s"},
      {"a fraction that carries the total over", "2562047h47m16s0.854775808s"},
      {"one part beyond 2^64", "18446744073709551616ns"},
      {"one part of twenty nines", "99999999999999999999s"},
      {"one part beyond 2^63", "9223372036854775809ns"},
      {"the multiplication by the unit", "2562048h"},
      {"the multiplication by minutes", "153722868m"},
      {"the multiplication by seconds", "9223372037s"},
      {"the multiplication by milliseconds", "9223372036855ms"},
      {"the multiplication past 2^64", "5124095576031h"},
  };
  for (const auto& c : cases) {
    std::int64_t got = 42;
    EXPECT_TRUE(timeutil::parseDuration(c.text, got)) << c.name << ": " << c.text << " read as " << got;
  }
  // Right at the edges a sequence still reads.
  const std::vector<std::pair<const char*, std::int64_t>> edges = {
      {"9223372036854775806ns1ns", std::numeric_limits<std::int64_t>::max()},
      {"4611686018427387904ns4611686018427387903ns", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775807ns1ns", std::numeric_limits<std::int64_t>::min()},
      {"-4611686018427387904ns4611686018427387904ns", std::numeric_limits<std::int64_t>::min()},
      {"2562047h47m16s0.854775807s", std::numeric_limits<std::int64_t>::max()},
  };
  // The leading minus covers the whole sequence. Two parts of 2^62 make 2^63, which fits only as a
  // negative; the positive row therefore has a second part smaller by one.
  for (const auto& [text, nanos] : edges) {
    std::int64_t got = 0;
    EXPECT_FALSE(timeutil::parseDuration(text, got)) << text;
    EXPECT_EQ(got, nanos) << text;
  }
}

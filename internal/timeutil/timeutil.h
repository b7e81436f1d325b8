// Instants, RFC 3339 text, compact stamps and a clock that tests can set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/error.h"

namespace timeutil {

using Error = platform::Error;

// An instant with the zone offset it was written in. The zero Time means "no time given".
struct Time {
  std::int64_t unixSeconds = 0;
  std::int32_t nanos = 0;
  std::int32_t offsetSeconds = 0;  // east of UTC
  bool set = false;

  bool isZero() const { return !set; }
  Time utc() const {
    Time t = *this;
    t.offsetSeconds = 0;
    return t;
  }
  std::int64_t unixNanos() const { return unixSeconds * 1000000000LL + nanos; }
  static Time fromUnixNanos(std::int64_t ns);
  static Time fromUnix(std::int64_t seconds);
  friend bool operator==(const Time& a, const Time& b) {
    return a.set == b.set && a.unixSeconds == b.unixSeconds && a.nanos == b.nanos;
  }
  // By the second, then the fraction: no product that a year far off could overflow.
  friend bool operator<(const Time& a, const Time& b) {
    return a.unixSeconds < b.unixSeconds || (a.unixSeconds == b.unixSeconds && a.nanos < b.nanos);
  }
};

// The current time in UTC, or the time a test set.
Time now();
void setNowForTesting(const Time& t);  // a zero Time restores the real clock

// Parses "2006-01-02T15:04:05Z" or with a numeric offset ("+02:00"), with optional
// fractional seconds; "T" and "Z" may be lower case. The offset is kept.
Error parseRFC3339(std::string_view text, Time& out);

// "2026-06-22T02:05:34Z": whole seconds in UTC.
std::string formatRFC3339UTC(const Time& t);
// Whole seconds in the time's own offset ("Z" for UTC, otherwise "+02:00").
std::string formatRFC3339(const Time& t);
// Fractional seconds without trailing zeros, in the time's own offset.
std::string formatRFC3339Nano(const Time& t);
// "20260622T020534Z" in UTC.
std::string compactStamp(const Time& t);
// "20260622T020534000Z" in UTC.
std::string compactStampMillisZero(const Time& t);

// A duration text: an optionally signed sequence of decimal numbers, each with an optional
// fraction and a unit (ns, us, µs, μs, ms, s, m, h), written without spaces ("15m", "1h30m",
// "0.25h", "-1.5s"); a lone "0" is zero. Anything else, a space included, is an error, and so
// is a duration beyond the range of the result (about 292 years). Gives nanoseconds.
Error parseDuration(std::string_view text, std::int64_t& nanos);

// Civil calendar helpers.
struct Civil {
  int year, month, day, hour, minute, second;
};
Civil toCivil(std::int64_t unixSeconds);
std::int64_t fromCivil(const Civil& c);

}  // namespace timeutil

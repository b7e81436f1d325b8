/*
 * Turns time text into seconds since 1970 in UTC and back, going through calendar fields on the
 * way. Parsing checks the fields, counts their days and subtracts the zone offset; printing adds
 * the offset back and splits the seconds into fields again. The stored seconds are therefore
 * independent of the offset, which matters just for display. The clock shares one variable with
 * the test setter, and while that holds a set time the platform clock is not read. Durations are
 * parsed separately, in unsigned arithmetic that tests each step against the signed 64-bit range.
 */
#include "internal/timeutil/timeutil.h"
#include "internal/platform/process.h"

#include <cstdio>
#include <limits>

namespace timeutil {

namespace {
Time g_fixed;

// Days since 1970-01-01, worked out in 400-year eras of 146097 days. Years are counted from 1
// March, so a leap day falls at the end and shifts no later month. For 1970-01-01 the year becomes
// 1969: era 4, year 369 of the era, day 306 of the year, in all 719468 days, and subtracting that
// constant gives 0.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is moved down first. January of year 0
  // becomes year -1, which must land in era -1 as year 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, with the same eras and March-based years; a change to one needs
// the matching change in the other.
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last term matters on the final day of an
  // era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Months count from March as 0, so 10 and 11 are January and February, which belong to the next
  // calendar year; the line below adds it.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// The month indexes the table directly, so it must already be known to be 1 to 12.
int daysIn(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[month - 1];
}

Error parseError(std::string_view text, std::string_view detail) {
  return Error::make("parsing time \"" + std::string(text) + "\" as \"2006-01-02T15:04:05Z07:00\": " + std::string(detail));
}

std::string offsetText(std::int32_t off) {
  if (off == 0) return "Z";
  char buf[16];
  // The sign is printed apart from the digits, so that -1800 seconds reads "-00:30" although its
  // hour part is zero.
  int a = off < 0 ? -off : off;
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
  return buf;
}

std::string baseText(const Time& t) {
  // Adding the offset gives the wall clock of the time's own zone. Callers append the zone, and
  // the fraction if they want it.
  Civil c = toCivil(t.unixSeconds + t.offsetSeconds);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
  return buf;
}
}  // namespace

Civil toCivil(std::int64_t s) {
  // Rounds down, so the remainder stays within 0 to 86399 before 1970 too: second -1 is day -1
  // with remainder 86399, or 1969-12-31 23:59:59.
  std::int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  std::int64_t rem = s - days * 86400;
  Civil c{};
  civilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>((rem / 60) % 60);
  c.second = static_cast<int>(rem % 60);
  return c;
}

// Checks no field; parseRFC3339 tests the ranges before it calls this.
std::int64_t fromCivil(const Civil& c) {
  return daysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) * 86400 + c.hour * 3600 +
         c.minute * 60 + c.second;
}

Time Time::fromUnixNanos(std::int64_t ns) {
  Time t;
  t.set = true;
  t.unixSeconds = ns / 1000000000LL;
  t.nanos = static_cast<std::int32_t>(ns % 1000000000LL);
  // Keeps nanos within 0 to 999999999, as the ordering of two times relies on: -1 ns becomes
  // second -1 with 999999999 nanos.
  if (t.nanos < 0) {
    t.nanos += 1000000000;
    t.unixSeconds--;
  }
  return t;
}

Time Time::fromUnix(std::int64_t seconds) {
  Time t;
  t.set = true;
  t.unixSeconds = seconds;
  return t;
}

Time now() {
  if (g_fixed.set) return g_fixed.utc();
  return Time::fromUnixNanos(platform::nowUnixNanos());
}

void setNowForTesting(const Time& t) { g_fixed = t; }

// Reads fields at fixed positions and writes out just on success, so a failed parse leaves the
// caller's value alone. "2026-06-22T04:05:34+02:00" is stored as the second of 02:05:34Z with
// offset 7200.
Error parseRFC3339(std::string_view s, Time& out) {
  auto digits = [&](std::size_t pos, std::size_t n, int& v) {
    if (pos + n > s.size()) return false;
    v = 0;
    for (std::size_t i = pos; i < pos + n; i++) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + (s[i] - '0');
    }
    return true;
  };
  Civil c{};
  if (!digits(0, 4, c.year)) return parseError(s, "cannot parse \"" + std::string(s) + "\" as \"2006\"");
  // The start of the quoted rest is capped at the length because substr throws when it begins past
  // the end.
  if (s.size() < 5 || s[4] != '-' || !digits(5, 2, c.month)) return parseError(s, "cannot parse \"" + std::string(s.substr(std::min<std::size_t>(4, s.size()))) + "\" as \"-01\"");
  if (s.size() < 8 || s[7] != '-' || !digits(8, 2, c.day)) return parseError(s, "cannot parse \"" + std::string(s.substr(std::min<std::size_t>(7, s.size()))) + "\" as \"-02\"");
  if (s.size() < 11 || (s[10] != 'T' && s[10] != 't')) return parseError(s, "cannot parse \"" + std::string(s.substr(std::min<std::size_t>(10, s.size()))) + "\" as \"T\"");
  if (!digits(11, 2, c.hour) || s.size() < 14 || s[13] != ':' || !digits(14, 2, c.minute) || s.size() < 17 ||
      s[16] != ':' || !digits(17, 2, c.second))
    return parseError(s, "cannot parse \"" + std::string(s.substr(11)) + "\" as \"15:04:05\"");
  // The month must be tested before the day, since daysIn uses it as an index.
  if (c.month < 1 || c.month > 12) return parseError(s, "month out of range");
  if (c.day < 1 || c.day > daysIn(c.year, c.month)) return parseError(s, "day out of range");
  if (c.hour > 23) return parseError(s, "hour out of range");
  if (c.minute > 59) return parseError(s, "minute out of range");
  if (c.second > 59) return parseError(s, "second out of range");
  std::size_t i = 19;
  std::int32_t nanos = 0;
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    std::size_t j = i + 1;
    // The first digit is worth 100000000 ns, so ".5" gives 500000000. After nine digits the scale
    // reaches 0 and further digits are accepted but add nothing.
    int scale = 100000000;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
      nanos += (s[j] - '0') * scale;
      scale /= 10;
      j++;
    }
    if (j == i + 1) return parseError(s, "cannot parse \"" + std::string(s.substr(i)) + "\" as \"Z07:00\"");
    i = j;
  }
  std::int32_t off = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    i++;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int hh, mm;
    if (!digits(i + 1, 2, hh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(i + 4, 2, mm))
      return parseError(s, "cannot parse \"" + std::string(s.substr(i)) + "\" as \"Z07:00\"");
    if (hh > 23 || mm > 59) return parseError(s, "time zone offset out of range");
    off = (hh * 3600 + mm * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return parseError(s, "cannot parse \"" + std::string(s.substr(i)) + "\" as \"Z07:00\"");
  }
  if (i != s.size()) return parseError(s, "extra text: \"" + std::string(s.substr(i)) + "\"");
  out = Time{};
  out.set = true;
  // The fields are local to the written zone, so an offset east of UTC is subtracted.
  out.unixSeconds = fromCivil(c) - off;
  out.nanos = nanos;
  out.offsetSeconds = off;
  return {};
}

std::string formatRFC3339UTC(const Time& t) { return baseText(t.utc()) + "Z"; }

std::string formatRFC3339(const Time& t) { return baseText(t) + offsetText(t.offsetSeconds); }

std::string formatRFC3339Nano(const Time& t) {
  std::string s = baseText(t);
  // The trimming loop below needs a nonzero digit to stop at, which this test guarantees.
  if (t.nanos) {
    char buf[16];
    std::snprintf(buf, sizeof buf, ".%09d", t.nanos);
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    s += frac;
  }
  return s + offsetText(t.offsetSeconds);
}

std::string compactStamp(const Time& t) {
  // The offset is left out because unixSeconds is already UTC.
  Civil c = toCivil(t.unixSeconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", c.year, c.month, c.day, c.hour, c.minute, c.second);
  return buf;
}

std::string compactStampMillisZero(const Time& t) {
  std::string s = compactStamp(t);
  // The three zeros are fixed text put before the "Z"; the time's own nanos do not appear.
  s.insert(s.size() - 1, "000");
  return s;
}

namespace {

// The unit at the front of text and its length in nanoseconds; 0 when there is none.
std::uint64_t durationUnit(std::string_view text, std::size_t& len) {
  static const std::pair<std::string_view, std::uint64_t> kUnits[] = {
      {"ns", 1ULL},           {"us", 1000ULL},          {"\xC2\xB5s", 1000ULL}, {"\xCE\xBCs", 1000ULL},
      {"ms", 1000000ULL},     {"s", 1000000000ULL},     {"m", 60000000000ULL},  {"h", 3600000000000ULL}};
  // The name runs to the next digit or point and must match whole, so "ms" is never read as "m"
  // and the order of the table does not matter.
  std::size_t n = 0;
  while (n < text.size() && !(text[n] == '.' || (text[n] >= '0' && text[n] <= '9'))) ++n;
  for (const auto& [name, unit] : kUnits)
    if (text.substr(0, n) == name) {
      len = n;
      return unit;
    }
  return 0;
}

}  // namespace

// Adds up number and unit pairs until the text is used up: "1h30m" is 3600000000000 +
// 1800000000000 ns. On an error nanos is left as it was.
Error parseDuration(std::string_view text, std::int64_t& nanos) {
  const std::string quoted = "time: invalid duration \"" + std::string(text) + "\"";
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") {
    nanos = 0;
    return {};
  }
  if (s.empty()) return Error::make(quoted);
  constexpr std::uint64_t kLimit = 1ULL << 63;  // the magnitude of the most negative value
  std::uint64_t total = 0;
  while (!s.empty()) {
    // The integer part.
    std::uint64_t whole = 0;
    std::size_t i = 0;
    bool overflow = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      const std::uint64_t digit = static_cast<std::uint64_t>(s[i] - '0');
      // Tested before multiplying, so whole never exceeds 2^63 and cannot wrap.
      if (whole > (kLimit - digit) / 10) overflow = true;
      else whole = whole * 10 + digit;
      ++i;
    }
    if (overflow) return Error::make(quoted);
    const bool hadWhole = i > 0;
    // The fraction: digits past what fits are dropped.
    std::uint64_t fraction = 0;
    double scale = 1;
    bool hadFraction = false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      bool full = false;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        hadFraction = true;
        const std::uint64_t digit = static_cast<std::uint64_t>(s[i] - '0');
        // Once one digit is dropped all later ones must be, or they would take the wrong decimal
        // place. The scale grows just with the digits kept.
        if (!full && fraction <= (kLimit - 1 - digit) / 10) {
          fraction = fraction * 10 + digit;
          scale *= 10;
        } else {
          full = true;
        }
        ++i;
      }
    }
    // "1.h" and ".5h" pass, while a unit or a point without digits is refused.
    if (!hadWhole && !hadFraction) return Error::make(quoted);
    s.remove_prefix(i);
    std::size_t unitLen = 0;
    const std::uint64_t unit = durationUnit(s, unitLen);
    if (unit == 0) return Error::make(quoted);
    s.remove_prefix(unitLen);
    // Every sum is tested before it is made: the total is unsigned and would wrap past 2^64,
    // turning two huge parts into a small duration.
    if (whole > kLimit / unit) return Error::make(quoted);
    std::uint64_t part = whole * unit;
    if (fraction > 0) {
      // For "1.5h" this is 5 * (3600000000000 / 10) = 1800000000000. The cast cuts off parts of a
      // nanosecond, so "0.5ns" adds 0.
      const auto extra = static_cast<std::uint64_t>(static_cast<double>(fraction) * (static_cast<double>(unit) / scale));
      if (extra > kLimit - part) return Error::make(quoted);
      part += extra;
    }
    if (part > kLimit - total) return Error::make(quoted);
    total += part;
  }
  if (negative) {
    // A magnitude of 2^63 has no positive signed counterpart to negate, so the minimum is given
    // directly. Without a minus sign the same total is refused below.
    nanos = total == kLimit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(total);
    return {};
  }
  if (total > kLimit - 1) return Error::make(quoted);
  nanos = static_cast<std::int64_t>(total);
  return {};
}

}  // namespace timeutil

// The RFC 3339 parser and the formatters, against a reference reading of the text built on
// the standard library's calendar.
//
// The reference checks the layout ("YYYY-MM-DDTHH:MM:SS", an optional fraction after "." or
// ",", then "Z" or "+HH:MM"/"-HH:MM"; "T" and "Z" in either case) and the ranges of every
// field, the date by the standard calendar. The parser must accept exactly the texts the
// reference accepts, and give the instant the reference computes. What it gives must come
// back unchanged through the formatter and a second parse; the date and time in the text's
// own offset come back as written; and the UTC form reads again as the same second wherever
// its year can be written with four digits.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.h"
#include "internal/timeutil/timeutil.h"

namespace {

struct Reading {
  bool valid = false;
  std::int64_t unixSeconds = 0;
  std::int32_t nanos = 0;
  std::int32_t offsetSeconds = 0;
};

bool number(std::string_view s, std::size_t pos, std::size_t n, int& v) {
  if (pos + n > s.size()) return false;
  v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  return true;
}

Reading read(std::string_view s) {
  Reading r;
  int y, mo, d, h, mi, se;
  if (!number(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !number(s, 5, 2, mo) || s[7] != '-' ||
      !number(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !number(s, 11, 2, h) || s[13] != ':' ||
      !number(s, 14, 2, mi) || s[16] != ':' || !number(s, 17, 2, se))
    return r;
  using namespace std::chrono;
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!date.ok() || h > 23 || mi > 59 || se > 59) return r;
  std::size_t i = 19;
  std::int64_t nanos = 0;
  if (s[i] == '.' || s[i] == ',') {
    std::size_t j = i + 1;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    if (j == i + 1) return r;
    // The first nine digits, padded with zeros; later ones are below a nanosecond.
    std::string digits(s.substr(i + 1, std::min<std::size_t>(j - i - 1, 9)));
    digits.resize(9, '0');
    nanos = std::stoll(digits);
    i = j;
  }
  std::int64_t offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    if (!number(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !number(s, i + 4, 2, om)) return r;
    if (oh > 23 || om > 59) return r;
    offset = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return r;
  }
  if (i != s.size()) return r;
  const std::int64_t days = sys_days(date).time_since_epoch().count();
  r.valid = true;
  r.unixSeconds = days * 86400 + h * 3600 + mi * 60 + se - offset;
  r.nanos = static_cast<std::int32_t>(nanos);
  r.offsetSeconds = static_cast<std::int32_t>(offset);
  return r;
}

std::string upperTZ(std::string_view s) {
  std::string out(s.substr(0, 19));
  if (out.size() > 10 && out[10] == 't') out[10] = 'T';
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::bytes(data, size);
  timeutil::Time t;
  const bool parsed = !timeutil::parseRFC3339(text, t);
  const Reading ref = read(text);
  FUZZ_CHECK(parsed == ref.valid);
  if (!parsed) return 0;

  FUZZ_CHECK(t.set);
  FUZZ_CHECK(t.unixSeconds == ref.unixSeconds);
  FUZZ_CHECK(t.nanos == ref.nanos);
  FUZZ_CHECK(t.offsetSeconds == ref.offsetSeconds);
  FUZZ_CHECK(t.nanos >= 0 && t.nanos < 1000000000);

  // Through the formatter and back: the same instant, offset and text.
  const std::string nano = timeutil::formatRFC3339Nano(t);
  timeutil::Time again;
  FUZZ_CHECK(!timeutil::parseRFC3339(nano, again));
  FUZZ_CHECK(again == t);
  FUZZ_CHECK(again.offsetSeconds == t.offsetSeconds);
  FUZZ_CHECK(timeutil::formatRFC3339Nano(again) == nano);
  // The date and time as written, in the text's own offset.
  FUZZ_CHECK(nano.substr(0, 19) == upperTZ(text));
  FUZZ_CHECK(timeutil::formatRFC3339(t).substr(0, 19) == upperTZ(text));

  // The UTC form, whole seconds, reads back as the same second where its year has four digits.
  const std::string utc = timeutil::formatRFC3339UTC(t);
  const timeutil::Civil c = timeutil::toCivil(t.unixSeconds);
  FUZZ_CHECK(timeutil::fromCivil(c) == t.unixSeconds);
  if (c.year >= 0 && c.year <= 9999) {
    timeutil::Time back;
    FUZZ_CHECK(!timeutil::parseRFC3339(utc, back));
    FUZZ_CHECK(back.unixSeconds == t.unixSeconds && back.nanos == 0 && back.offsetSeconds == 0);
  }
  return 0;
}

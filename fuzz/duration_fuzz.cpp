// The duration parser against a reference reading of the same grammar done in 128-bit
// arithmetic, which cannot wrap for any input a parse could accept.
//
// The reference splits the text into its parts (an optional sign, then numbers each with an
// optional fraction and a unit) and adds up the whole parts exactly; a fraction adds at most
// one unit. So a text the grammar refuses must fail; a text whose whole parts alone are beyond
// the range must fail; one that stays within the range even with every fraction counted as a
// full unit must parse; and a parsed value lies between the whole parts and that upper bound,
// with the text's sign.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.h"
#include "internal/timeutil/timeutil.h"

namespace {

using Int = __int128;

// Far beyond any limit, and small enough that no sum of two such values wraps.
constexpr Int kCap = Int{1} << 100;

Int capped(Int v) { return v > kCap ? kCap : v; }
Int cappedProduct(Int a, std::uint64_t b) { return a > kCap / static_cast<Int>(b) ? kCap : a * static_cast<Int>(b); }

struct Reading {
  bool grammatical = false;
  bool negative = false;
  Int whole = 0;     // the sum of the whole parts, capped
  Int fraction = 0;  // the most the fractions can add: one unit for each part that has one
};

std::uint64_t unitOf(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") return 1000;
  if (u == "ms") return 1000000;
  if (u == "s") return 1000000000ULL;
  if (u == "m") return 60ULL * 1000000000ULL;
  if (u == "h") return 3600ULL * 1000000000ULL;
  return 0;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

Reading read(std::string_view s) {
  Reading r;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    r.negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") {
    r.grammatical = true;
    return r;
  }
  if (s.empty()) return r;
  while (!s.empty()) {
    std::size_t i = 0;
    Int whole = 0;
    bool any = false;
    for (; i < s.size() && digit(s[i]); ++i) {
      whole = capped(cappedProduct(whole, 10) + (s[i] - '0'));
      any = true;
    }
    bool hasFraction = false;
    if (i < s.size() && s[i] == '.') {
      for (++i; i < s.size() && digit(s[i]); ++i) {
        hasFraction = true;
        any = true;
      }
    }
    if (!any) return r;
    std::size_t j = i;
    while (j < s.size() && !digit(s[j]) && s[j] != '.') ++j;
    const std::uint64_t unit = unitOf(s.substr(i, j - i));
    if (unit == 0) return r;
    r.whole = capped(r.whole + cappedProduct(whole, unit));
    if (hasFraction) r.fraction = capped(r.fraction + unit);
    s.remove_prefix(j);
  }
  r.grammatical = true;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::bytes(data, size);
  std::int64_t got = 0;
  const bool parsed = !timeutil::parseDuration(text, got);
  const Reading ref = read(text);

  // The largest magnitude each sign allows.
  const Int limit = ref.negative ? Int{1} << 63 : (Int{1} << 63) - 1;
  if (!ref.grammatical) FUZZ_CHECK(!parsed);
  if (ref.grammatical && ref.whole > limit) FUZZ_CHECK(!parsed);
  if (ref.grammatical && ref.whole + ref.fraction <= limit) FUZZ_CHECK(parsed);
  if (!parsed) return 0;

  const Int magnitude = ref.negative ? -static_cast<Int>(got) : static_cast<Int>(got);
  FUZZ_CHECK(magnitude >= ref.whole);
  FUZZ_CHECK(magnitude <= ref.whole + ref.fraction);
  FUZZ_CHECK(magnitude <= limit);
  if (ref.fraction == 0) FUZZ_CHECK(magnitude == ref.whole);
  return 0;
}

// A time given in place of the clock, written down.
#include "internal/evidencerules/given_now.h"

#include <cstdint>

#include "internal/evidencerules/era_freeze.h"

namespace evidencerules {

namespace {

// a - b in whole seconds, truncated toward zero, saturating.
std::int64_t secondsBetween(const timeutil::Time& a, const timeutil::Time& b) {
  std::int64_t seconds = 0;
  // The subtraction can overflow only when the two lie on far sides of the range, so comparing
  // them tells which limit to return.
  if (__builtin_sub_overflow(a.unixSeconds, b.unixSeconds, &seconds))
    return a.unixSeconds > b.unixSeconds ? INT64_MAX : INT64_MIN;
  const std::int64_t nanos = static_cast<std::int64_t>(a.nanos) - b.nanos;
  // 10.2 s minus 7.9 s gives seconds 3 and negative nanos: the true 2.3 truncates to 2, not 3. The
  // next line mirrors this for negative differences.
  if (seconds > 0 && nanos < 0) return seconds - 1;
  if (seconds < 0 && nanos > 0) return seconds + 1;
  return seconds;
}

}  // namespace

GivenNow givenNow(const timeutil::Time& now) {
  GivenNow g;
  if (isZeroInstant(now)) return g;
  // Read once, so clockUTC and aheadSeconds speak of the same instant. The difference is taken
  // before fractions are dropped, so it can be one less than the two printed times suggest.
  const timeutil::Time clock = timeutil::now().utc();
  g.given = true;
  g.nowGivenUTC = timeutil::formatRFC3339UTC(now);
  g.clockUTC = timeutil::formatRFC3339UTC(clock);
  g.aheadSeconds = secondsBetween(now.utc(), clock);
  return g;
}

void addGivenNow(jsonx::Value& record, const GivenNow& g) {
  if (!g.given) return;
  record.add("now_given", g.nowGivenUTC);
  record.add("clock_utc", g.clockUTC);
  record.add("now_given_ahead_seconds", g.aheadSeconds);
  record.add("rehearsal", g.rehearsal());
}

std::string givenNowLines(const GivenNow& g) {
  if (!g.given) return "";
  return "now_given: " + g.nowGivenUTC + "\nclock_utc: " + g.clockUTC +
         "\nnow_given_ahead_seconds: " + std::to_string(g.aheadSeconds) +
         "\nrehearsal: " + (g.rehearsal() ? "true" : "false") + "\n";
}

}  // namespace evidencerules

// A time given in place of the clock (--now) is a claim: every answer judged at it writes it
// beside the words it decided, with the clock it stood in for and how far the two lie apart, so
// a record judged ahead of the clock reads as the rehearsal it is.
#pragma once

#include <cstdint>
#include <string>

#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace evidencerules {

struct GivenNow {
  bool given = false;
  std::string nowGivenUTC;        // the time given, RFC 3339 UTC, whole seconds
  std::string clockUTC;           // the clock when it was read, likewise
  std::int64_t aheadSeconds = 0;  // the time given minus the clock, whole seconds; negative: behind

  // Judged ahead of the clock: what a rehearsal does, and no real soak can.
  bool rehearsal() const { return given && aheadSeconds > 0; }
};

// The time given (the zero instant: none, the clock was used) against the clock read now.
GivenNow givenNow(const timeutil::Time& now);

// Adds "now_given", "clock_utc", "now_given_ahead_seconds" and "rehearsal" to a record when a
// time was given; nothing otherwise.
void addGivenNow(jsonx::Value& record, const GivenNow& g);

// The same as report lines ("now_given: <time>\n" ...), or "" when no time was given.
std::string givenNowLines(const GivenNow& g);

}  // namespace evidencerules

// The fields of an answer that carry the clock of its run, masked by name, so that two runs (or a
// run and the text it should give) compare byte for byte whichever second each fell in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/timeutil/timeutil.h"

namespace testsupport {

// A field that reads the clock: its name, and what it holds: the run's instant (RFC 3339, whole
// seconds in UTC) or a whole number of seconds the answer derives from that instant.
struct ClockField {
  std::string_view name;
  enum Kind { Instant, Seconds } kind = Instant;
};

// The seconds of the clock, from the first to the last, a run's clock must lie within.
struct ClockWindow {
  std::int64_t from = 0, to = 0;
};

// text with the value of each field named in fields replaced by <clock>, where the field stands
// as a member of a JSON answer's top level (`  "name": value`) or as a line of a text answer
// (`name: value`); nothing else in the text is touched. Each value masked must read as its kind
// does, an instant within window: anything else is a failure of the test, and stays in the text.
inline std::string clockMasked(std::string_view text, const std::vector<ClockField>& fields,
                               const ClockWindow& window) {
  auto holds = [&](const ClockField& f, std::string_view value) {
    if (f.kind == ClockField::Seconds) {
      std::string_view digits = value.substr(!value.empty() && value[0] == '-' ? 1 : 0);
      return !digits.empty() && digits.size() < 19 &&
             digits.find_first_not_of("0123456789") == std::string_view::npos;
    }
    timeutil::Time t;
    return value.size() == 20 && !timeutil::parseRFC3339(value, t) &&
           timeutil::formatRFC3339UTC(t) == value && t.unixSeconds >= window.from && t.unixSeconds <= window.to;
  };
  std::string out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(from, end - from);
    from = end;
    for (const ClockField& f : fields) {
      const std::string member = "  \"" + std::string(f.name) + "\": ";
      const std::string textLine = std::string(f.name) + ": ";
      const bool json = line.rfind(member, 0) == 0;
      if (!json && line.rfind(textLine, 0) != 0) continue;
      const std::size_t at = json ? member.size() : textLine.size();
      std::size_t cut = line.size();
      if (cut > at && line[cut - 1] == '\n') cut--;
      if (json && cut > at && line[cut - 1] == ',') cut--;
      std::string_view value = line.substr(at, cut - at);
      const std::string_view tail = line.substr(cut);
      const bool quoted = json && f.kind == ClockField::Instant;
      if (quoted && value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      if (!holds(f, value)) {
        ADD_FAILURE() << f.name << " holds " << value << ": not the clock of a run within [" << window.from << ", "
                      << window.to << "]";
        break;
      }
      out += std::string(line.substr(0, at)) + (quoted ? "\"<clock>\"" : "<clock>") + std::string(tail);
      line = {};
      break;
    }
    out += line;
  }
  return out;
}

// The clock's seconds now, for a ClockWindow.
inline std::int64_t clockSeconds() { return timeutil::now().unixSeconds; }

}  // namespace testsupport

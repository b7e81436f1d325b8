// What a reader is told about a text that is no RFC 3339 time.
#include "internal/timeutil/instant_text.h"

#include "internal/textutil/textutil.h"
#include "internal/timeutil/timeutil.h"

namespace timeutil {

std::string whyNotAnInstant(std::string_view text, std::string_view verb) {
  const std::string t(text);
  const std::string v(verb);
  const std::string shown = textutil::quote(t);
  const std::string form = v + " an RFC 3339 time such as 2026-12-17T23:56:32Z";
  Time parsed;
  // A folder stamp (20261217T235632Z): the same instant written with its separators.
  bool stamp = t.size() == 16 && t[8] == 'T' && t[15] == 'Z';
  for (std::size_t i = 0; stamp && i < 15; ++i)
    if (i != 8 && (t[i] < '0' || t[i] > '9')) stamp = false;
  if (stamp) {
    const std::string asTime = t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + "T" + t.substr(9, 2) +
                               ":" + t.substr(11, 2) + ":" + t.substr(13, 2) + "Z";
    if (!parseRFC3339(asTime, parsed))
      return shown + " is a folder stamp, not a time; " + v + " it as " + asTime + " (an RFC 3339 time)";
    return shown + " is written as a folder stamp but names no real time; " + form;
  }
  // The form `date --rfc-3339=seconds` prints: a space where RFC 3339 has "T".
  if (const std::size_t space = t.find(' '); space == 10 && t.find(' ', space + 1) == std::string::npos) {
    const std::string asTime = t.substr(0, 10) + "T" + t.substr(11);
    if (!parseRFC3339(asTime, parsed))
      return shown + " has a space between date and time; " + v + " it with a T, as " + asTime;
    if (!parseRFC3339(asTime + "Z", parsed))
      return shown + " has a space between date and time and no zone; " + v + " it as " + asTime + "Z (UTC)";
  }
  if (!parseRFC3339(t + "Z", parsed))
    return shown + " has no zone; " + v + " it with one, as " + t + "Z (UTC) or with its offset such as " + t +
           "+02:00";
  if (!parseRFC3339(t + "T00:00:00Z", parsed)) return shown + " is a date with no time of day; " + form;
  return shown + " is not a time; " + form;
}

}  // namespace timeutil

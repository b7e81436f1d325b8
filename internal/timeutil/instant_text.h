// What a reader is told about a text that is no RFC 3339 time.
#pragma once

#include <string>
#include <string_view>

namespace timeutil {

// Why a text that parseRFC3339 refused is no time, and what to write instead: a folder stamp
// (20261217T083000Z) is shown as the same instant with its separators, a time without a zone
// with one, a date alone with a time of day. The text is shown quoted; how the reader is told
// to put it right ("give" for an option, "write" for a line of a report) is the verb.
std::string whyNotAnInstant(std::string_view text, std::string_view verb);

}  // namespace timeutil

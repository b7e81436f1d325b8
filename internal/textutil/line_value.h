// Values from outside on report lines that other readers read back: the one form a value is
// written in so that the value, not only its look, comes back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace textutil {

// A value on a report line that another reader reads back as the same value: lineValue's form,
// quoted also when the value itself begins with a double quote, so the shown text and a value
// that merely looks like it never read the same. valueOfLine gives the value back from the
// shown text: a well-formed quoted text unquoted, any other text as it is.
std::string exactLineValue(std::string_view value);
std::string valueOfLine(std::string_view shown);

// The text of the double-quoted form that starts at text[begin] (a '"'), as quote writes it,
// and the place after its closing quote; nullopt when no such form starts there.
std::optional<std::pair<std::string, std::size_t>> unquoteAt(std::string_view text, std::size_t begin);

}  // namespace textutil

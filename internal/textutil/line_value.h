// Values from outside on report lines that other readers read back: the one form a value is
// written in so that the value, not only its look, comes back.
#pragma once

#include <string>
#include <string_view>

namespace textutil {

// A value on a report line that another reader reads back as the same value: lineValue's form,
// quoted also when the value itself begins with a double quote, so the shown text and a value
// that merely looks like it never read the same. valueOfLine gives the value back from the
// shown text: a well-formed quoted text unquoted, any other text as it is.
std::string exactLineValue(std::string_view value);
std::string valueOfLine(std::string_view shown);

}  // namespace textutil

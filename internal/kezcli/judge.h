// The one judge of what kez shows: every string an answer prints (its JSON form, its text
// block, its line for standard error) passes it where it is printed, after it was quoted,
// escaped or cleaned as a path, whatever field it sits in and wherever it came from.
#pragma once

#include <string>
#include <string_view>

#include "internal/jsonx/value.h"
#include "internal/kezcli/result.h"

namespace kezcli {

// A text as kez shows it. Each blank-separated word is read on its own, and a secret's shape
// is taken only where one can stand:
// - a URL ("scheme://...", anywhere in the word) shows as redactTargetText gives it: its user
//   information as "redacted:redacted", the values of its path parameters, query and fragment
//   as "redacted"; one that does not parse shows as "redacted";
// - a URL whose "//" a path cleaning folded (a scheme of two letters or more, ":", then "/" or
//   "\") is read as that URL, and shows so where that hides something;
// - a bare authority "user:password@host", the "@" after the ":" with no "/" or "\" before it,
//   shows its user information as "redacted:redacted" (or "redacted" whole when it reads as no
//   authority); so does one part of a path between "/" and "\" (a secret given as a folder's
//   name, below the folder it was named from). A drive-letter path ("C:\Users\a@b"), a path
//   below a folder whose name holds "@", and free text with blanks are no such shape.
// A double-quoted escaped part (as textutil::quote writes it) is also read unquoted, and shows
// quoted again as its text shows. What the judge shows shows the same again.
std::string shownText(std::string_view text);

// The value of an option as an answer shows it: the value of an option that takes a URL (the
// pilot's target, under any spelling of its name) is read as a URL even without a scheme, and
// shows as the target itself does (redactTargetText: "redacted" when it does not parse); the
// value of an option whose name holds a URL or a secret's shape (a word cut at its "=") shows
// as "redacted"; any other shows as shownText gives it.
std::string shownOptionValue(std::string_view name, std::string_view value);

// Every string of the value, map keys too, as shownText shows it.
jsonx::Value shownJSON(const jsonx::Value& value);

// The answer's JSON form as printed: toJSON passed through shownJSON, the global flags' values
// through shownOptionValue.
jsonx::Value shownAnswerJSON(const Result& r);

}  // namespace kezcli

// The judge of a secret's shape, a part of every grammar of a value kez takes (fitsGrammar): a
// value it would show otherwise than as it stands fits none, and is refused before the route
// runs. It is no pass over what is printed: the printer shows the record as it holds it.
#pragma once

#include <string>
#include <string_view>

#include "internal/jsonx/value.h"
#include "internal/kezcli/args.h"
#include "internal/kezcli/result.h"

namespace kezcli {

// A text as the judge reads it (a value fits a grammar only where this gives it back as it
// stands). Each double-quoted part (as textutil::quote writes it) is read
// first, unquoted, as a text of its own, and shows quoted again as its text shows; a closed
// part that does not read back and holds a ":" with an "@" after it shows as "redacted" whole.
// Then each blank-separated word is read on its own, and a secret's shape is taken only where
// one can stand:
// - a URL ("scheme://...", anywhere in the word) other than the pilot's own target shows its
//   user information as "redacted:redacted" and the values of its path parameters, query and
//   fragment as "redacted"; one that does not parse shows as "redacted". An "@" after its
//   authority may end a password written with a "/" where the authority holds a ":" (a port,
//   or a password's head: "op:2024/rest@h") or a host with no "." (a user alone, run past a
//   "/"): such a URL shows as its scheme and "://redacted/redacted" (redactTargetText). One
//   with neither ("https://registry.example/pkg@1.2.3") shows its host and path;
// - a URL whose "//" a path cleaning folded (a scheme of two letters or more, ":", then "/" or
//   "\") is read as that URL, and shows so where that hides something. A URL after a ":" may
//   be a password's tail ("op:PWXa://c@h"): the word is read as a bare authority there where
//   it has that shape, but after a refusal's name alone ("unknown_word:https://...");
// - a bare authority "user:password@host", with or without a user (":password@host", as
//   "redis://:password@host" has none), shows its user information as "redacted:redacted" (or
//   "redacted" whole when it reads as no authority); so does one part of a path between "/"
//   and "\" (a secret given as a folder's name, below the folder it was named from). A
//   drive-letter path ("C:\Users\a@b", "u:dir/x@h": a one-letter user followed by a path), a
//   path below a folder whose name holds "@", an image pinned by digest ("nginx:1.25@sha256:"
//   and hex: an "@" before a digest's name and hex is no host) and free text with blanks are
//   no such shape;
// - a value written under a name whose last word says secret ("DB_PASSWORD=hunter2",
//   "db.password=...", "X-Api-Key: ...", "token:..."), the name after any quotes, brackets and
//   dashes, shows as "redacted" after the name and its mark ("DB_PASSWORD=redacted"); where
//   nothing follows the mark, the next word is the value ("password: hunter2"). The word after
//   "Bearer" or "Basic" shows as "redacted" ("Authorization: Bearer redacted").
// A word that shows otherwise and reaches into a quoted part shows with the part as "redacted"
// whole, and so does a word that reaches from outside into a part the quote pass changed (the
// head of a password holding a quote, 'op:S3cr"%:x@h "CHG-1"'): the word pass never leaves a
// part cut. The text is read again until a reading changes
// nothing, so what the judge shows shows the same again.
std::string shownText(std::string_view text);

// Whether an option's name reads as a secret's, its letter case and separators ignored: a name
// holding "pass" (password, passwd, passphrase), "secret", "token", "credential", "auth" or
// "bearer", or a word ending in "key" or "keys" ("key", "private-key", "apikey") but for one
// followed by a word naming its label or place ("key-id", "key-file", "key-path", "key-dir",
// "key-name": a key id, a key file and a key's path are shown).
bool namedForSecret(std::string_view name);

// The words that give a secret's value: in a domain of secrets (isSecretDomain: the catalogue's
// mark, the first word in any letter case), every word after the resource (the third word) and
// every option's value but for those that say why and how the command runs (reason, ticket,
// trace-id, format, output and the switches), each made "redacted"; the resource shows up to its
// first "=" or ":" (shownSecretResource).
void hideSecretValues(Words& positionals, Flags& flags);

// A resource word of a domain of secrets as an answer shows it: up to and with its first "=" or
// ":", then "redacted" ("DB_PASSWORD=redacted"); whole where it holds neither.
std::string shownSecretResource(std::string_view resource);

// Whether a value holds a secret's mark, whatever its grammar: a PEM line (a run of five "-"), a
// name whose last word says secret before an "=" or ":" with a value after it ("password: x",
// "Authorization: token x", "aws_secret_access_key = x", '"password": "x"'), a word whose last
// word ends as a secret's name ("password", "DB_TOKEN", "Authorization") with another word after
// it ("login ops password x"), or an option named for a secret with a word after it
// ("--api-key x"). No option's value that holds one shows.
bool holdsSecretMark(std::string_view value);

// The value of an option as an answer shows it: the value of an option that takes a URL (the
// pilot's target, under any spelling of its name) shows as the target itself does
// (redactTargetText) where it fits the URL grammar, else as "redacted"; the value of an option
// named for a secret (namedForSecret), or whose name holds a URL or a secret's shape (a word cut
// at its "="), shows as "redacted"; the value of an option the table of value grammars holds
// (grammarOf) shows whole where it fits that grammar (fitsGrammar) and as "redacted" where it
// does not; any other shows as shownText gives it.
std::string shownOptionValue(std::string_view name, std::string_view value);

// The answer's JSON form as printed: toJSON of the record as it holds it, no string read for what
// it holds, but for the global flags as copyFlags shows them (a value only under a name kez
// knows, any other by its place), the words of a secret's value and the resource of a domain of secrets hidden by their
// places (hideSecretValues, shownSecretResource).
jsonx::Value shownAnswerJSON(const Result& r);

// Whether the value of a source (Origin: an option, a positional word by its place, or
// kSourcePaths for every path option given) shows as typed in the answer: every value given
// under any name and spelling of the option shows so among the flags (copyFlags), the word shows
// in its slot (Invocation::shownWord). A source the command was not given holds no word: it shows.
bool sourceShows(const Invocation& call, std::string_view source);

// The record as the printer shows it: each text tagged with its sources (Result::Origins,
// Answer::noteFrom) stays whole where every source shows (sourceShows) and is "redacted" whole
// where one does not. No text is read for what it holds: a cleaned, escaped or joined path is
// shown or hidden with the value it came from.
void showBySource(Answer& answer, const Invocation& call);

}  // namespace kezcli

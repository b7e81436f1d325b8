// What a short status text from outside says of one word: whether it plainly affirms it
// ("VERIFIED", "signature verified by lab key") or says it without negating it ("REVOKED",
// but not "NOT_REVOKED" or "revoked: no"). A gate that certifies on a word asks the first; a
// gate that refuses on a word asks the second.
//
// Both read the text as words: runs of letters and digits in any script, letter case of ASCII
// ignored. Every other character separates: blanks of every kind, punctuation ("_", "-",
// quotes, dashes, apostrophes), symbols, control and format characters, and bytes that are no
// UTF-8 character. A word given as several ("CREDENTIAL_REF") is those words in a row within
// one clause; the last one may carry "ED" ("PASSED" says PASS).
//
// An occurrence of the word is read in its clause (clauses end at "," ";" ":" "." "=" "!" "?",
// brackets and line breaks, and their wide and other-script forms):
// - negated: a negating word ("not", "never", "no", "non", "un", "de", "isn't", "cannot",
//   "neither"...) stands up to three words before it with no "but", "and" or "or" between, or
//   it is answered in the negative: followed by "no", "false", "0", "none", "never", "not"...
//   that ends the clause ("VERIFIED: NO", "verified=false", "PASS (no)"), or by "not",
//   "never", "false", "failed"... with nothing but a blank, "_", "-", ":" or "=" between
//   ("CREDENTIAL_REF_NOT_USED"); "no" followed by more words is a qualifier ("PASS: no secrets
//   logged");
// - in doubt: not negated, but a negating or doubting word ("was", "previously", "pending",
//   "failed", "to be", "could"...) stands anywhere before it in its clause, it is followed by
//   "?", or answered by a doubting word ("verified: pending", "CERTIFIED_PENDING");
// - plain otherwise. What follows after a clause ends is a qualifier ("verified (2026-12-01)",
//   "verified (not revoked)").
#pragma once

#include <string_view>

namespace evidencekit {

// True when the text is valid UTF-8, says the word at least once, every occurrence is plain,
// no word of it glues a negating prefix to the word ("UNVERIFIED", "NONCERTIFIED"), and it
// says none of "failed", "failure", "withdrawn", "revoked", "suspended", "expired" and
// "invalid" without negating it. In doubt it is false.
bool affirmsPlainly(std::string_view text, std::string_view word);

// True when some occurrence of the word in the text is not negated (plain or in doubt):
// "REVOKED", "revoked by vendor", "REVOKED?", "was revoked"; false for "NOT_REVOKED",
// "never revoked", "not yet revoked", "revoked: no", "REVOKED=false", "UNREVOKED" (another word)
// and a text without the word.
bool saysUnnegated(std::string_view text, std::string_view word);

}  // namespace evidencekit

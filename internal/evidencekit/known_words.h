// What a gate that certifies on a short text from outside knows: one closed table per field,
// and the grammar that reads a value against it. A value passes only when the gate can place
// all of it; anything else is refused, and the refusal names what the gate could not read.
// There is no list of bad forms: a word that no slot of the field takes is unknown, whatever
// it says.
//
// Gated fields (a status that must state its word) read a value as words: runs of ASCII letters
// and digits, letter case ignored. These separate words, and nothing else does: blanks (space,
// tab and the Unicode space separators such as the no-break space), "_", "-", ":", ".", ",",
// the brackets ( ) [ ] { } < >, quotes of any kind (straight, typographic, guillemets, corner
// brackets) and dashes of any kind (every dash of Unicode's dash punctuation and the minus
// sign, isDash). But "." and "," between two digits belong to the number they stand in
// ("2048.0", "2,048", "v2,0"), and a dash of any kind, or a run of dashes, that touches a word on
// one side only belongs to that word, its sign or mark ("-1", "-LOW", "LOW-", "A--", "LOW\u058a"):
// a signed level is no level. A run between two words, or touching none, separates.
// Any other character (a letter outside ASCII, a mark, a control or format character, a
// symbol, "=", "/", "!", "?" and other punctuation) belongs to the word it stands in, and a word
// that holds one is never known.
//
// A gated value is read by its field's grammar: the field's own name or not (its key's words in
// order, any letter case, any separators: "credential_ref_behavior:", "Safety class"), the words
// that may name the field ("signature", "safety"), each once, then the field's own word, its
// state ("VERIFIED"; "PASSED" counts as "PASS"; "CREDENTIAL_REF" is two words with only blanks,
// "_" or "-" between them), then the slots the field allows, each at most once, in any order.
// A slot takes
// - a phrase of its table, its words joined by blanks, "_" or "-" only (a level "tier 2", a
//   count "no secrets logged", a digest "sha-256", "ok");
// - an authority: "by" or not, then distinct words of its table ("by release", "lab release");
// - a key: "by" or not, "key", then a key id or not: "0x" and hexadecimal digits, or hexadecimal
//   digits alone holding both a digit and a letter ("key 0x1A2B", "key 1A2B");
// - a date or time: a real calendar date ("2026-12-01") or an RFC 3339 time
//   ("2026-12-01T10:00:00Z", or with a blank for "T"), read as the program reads its own times,
//   in a year from 2000 to 2099, or such a year alone; never after the run's own time; after
//   "checked", "checked on", "as of", "on" or "since", or alone;
// - a version ("v1", "v1.2").
// The field's own name is never its state: a value made of it alone (in brackets or quotes or
// not: "{{credential_ref_behavior}}"), or one that holds it after its start, names it whole.
// A refused value names the first word no slot of the field takes at all (a date or time, a
// date written with its month's name, a number and a hyphenated word whole, an en dash written
// for a hyphen: "1 Dec 2026", "SHA\u2013256"); when each of its words has a slot but not there,
// the first word it could not place: the one where a phrase stops ("10" of "tier 10"), a slot
// taken twice ("CRITICAL" of "LOW CRITICAL"). No negating, doubting or failing word is in any table.
//
// State fields (a revocation or admission state) read a value as the field's own name or not
// (an "=" glued to it too: "revocation_state=NOT_REVOKED"), then separators (quotes, brackets, ":", "=", blanks...), then a state of their table,
// compared after folding ASCII letter case, with "_", "-" and blanks alike (runs of them as one
// blank, none at either end, none needed around ":" and "="), ending before a separator, a mark
// of punctuation or a symbol ("Not revoked!", "ACTIVE; ...") or the end, then a date slot as
// above, in brackets or not ("ACTIVE (2026-12-01)", "not revoked (checked 2026-12-01)", "Not
// revoked as of 2026-12-01"). A value that begins with a state of the table but cannot be
// placed whole is unknown, and names the first word it could not place, unless what follows
// the state says one of the words "revoked", "suspended", "withdrawn", "denied", "rejected",
// "blocked" or "quarantined" (as an ASCII word, any letter case): then, like any other value
// outside the table that says one, it says the adapter is kept out, and its reading names that
// word as written. A word is not said when it is answered: "not", "never", "non", "un" or "no"
// before it (also with "been", "be" or "yet" between), or "no" or "false" after it that ends
// what it says ("has not been denied", "Denied? No"; not "REVOKED (no grace period)", where "no"
// begins another phrase). Any other value is unknown, and its reading names the first word
// (read as a gated value's words are, the field's own name as one) that no state of the table
// holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/timeutil/timeutil.h"

namespace evidencekit {

enum class GatedField { SignatureStatus, SafetyClass, SecretLoggingProof, CredentialRefBehavior };
enum class StateField { Revocation, Admission };

struct GatedReading {
  bool saysWord = false;   // the field's own word stands in the value
  bool certifies = false;  // it does, and the field's grammar places every word of the value
  // The word the gate could not read or place, in the form a finding shows it (shownWord);
  // empty when every word is placed, or when every word is known but the field's own is missing
  // (the field's name standing first among them).
  std::string unknownWord;
};

// `now` is the run's own time: a date or time after it is none.
GatedReading readGated(GatedField field, std::string_view value, const timeutil::Time& now);

enum class StateReading {
  Known,    // a state of the field's table, and its date
  KeptOut,  // not in the table, and it says revoked, suspended, withdrawn, denied...
  Unknown,  // any other state
};

// word, when given, is set as a finding shows it. For an Unknown state: the word it could not
// place after a state of the table, or else its first word that no state of the table holds (a
// date or time counts as one word; the field's own name, or the value, whole when nothing else
// stands); empty when every word is the table's and only their order or number is not. For a
// KeptOut state: the first word that keeps the adapter out and is said ("REVOKED" of "REVOKED
// (no grace period)").
StateReading readState(StateField field, std::string_view value, const timeutil::Time& now,
                       std::string* word = nullptr);

// A word from outside as a finding shows it: ASCII only and on one line. Printable ASCII stays
// as it is but for "\", which is doubled; every other character is escaped (\n, \t, \xNN for
// a control byte or a byte that is no UTF-8, \uNNNN, \UNNNNNNNN), so that a homoglyph or a
// hidden character shows as what it is. Past 32 characters the word is cut and ends in "...".
std::string shownWord(std::string_view word);

// A dash of any kind: the hyphen-minus, the Unicode dash punctuation (hyphens, the figure,
// en, em and quotation dashes, the two- and three-em dashes, their small and full-width forms,
// ...) and the minus sign.
bool isDash(char32_t r);

// What a reader of values may show its author: the state, the words before it and the slots of
// each gated field, the states and the date's leading words of each state field, in table
// order, as written in the tables.
enum class SlotKind {
  Phrase,     // one entry of its table
  Authority,  // a lead word or none, then distinct entries of its table
  Key,        // a lead word or none, its entry, then a key id in hexadecimal or none
  Date,       // a date or time, not after the run's own time, or a year alone
  Version,    // "v1", "v1.2"
};
struct GatedSlot {
  std::string_view name;                  // "level", "count"...
  SlotKind kind;
  std::vector<std::string_view> entries;  // its words or phrases
  std::vector<std::string_view> lead;     // words that may come first ("by")
};
struct GatedTable {
  std::string_view key;                   // the field's key, "signature_status"
  std::vector<std::string_view> says;     // the field's own word and its forms: its state
  std::vector<std::string_view> before;   // words that may stand before the state, each once
  std::vector<GatedSlot> slots;           // what may follow the state, each slot once
};
struct StateTable {
  std::string_view key;
  std::vector<std::string_view> states;
  std::vector<std::string_view> dateLead;  // what may stand before the date ("checked", "as of")
};
const GatedTable& gatedTable(GatedField field);
const StateTable& stateTable(StateField field);

}  // namespace evidencekit

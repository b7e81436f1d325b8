// What a gate that certifies on a short text from outside knows: one closed table per field,
// and the rule that reads a value against it. A value passes only when the gate knows all of
// it; anything else is refused, and the refusal names what the gate could not read. There is
// no list of bad forms: a word that is not in the table is unknown, whatever it says.
//
// Gated fields (a status that must state its word) read a value as words: runs of ASCII letters
// and digits, letter case ignored. These separate words, and nothing else does: blanks (space,
// tab and the Unicode space separators such as the no-break space), "_", "-", ":", ".", ",",
// the brackets ( ) [ ] { } < >, quotes of any kind (straight, typographic, guillemets, corner
// brackets) and dashes of any kind (hyphens, en and em dashes, the minus sign, their small and
// full-width forms). Any other character (a letter outside ASCII, a mark, a control or format
// character, a symbol, "=", "/", "!", "?" and other punctuation) belongs to the word it stands
// in, and a word that holds one is never known. A known word is
// - the field's own word ("VERIFIED"; "PASSED" counts as "PASS"; "CREDENTIAL_REF" is two words
//   with only blanks, "_" or "-" between them);
// - a word of the field's table: words that cannot turn what the value says round in that field
//   ("signature", "by", "lab", "ok"...; "key" in signature_status, never in
//   credential_ref_behavior);
// - a date or time: a real calendar date ("2026-12-01") or an RFC 3339 time
//   ("2026-12-01T10:00:00Z") read as the program reads its own times, in a year from 2000 to
//   2099, or such a year alone; or a version ("v1", "v1.2");
// - after "key", a key id in hexadecimal ("0x1A2B");
// - a word of one of the field's fixed phrases ("no secrets logged", "tier 2"), said whole with
//   only blanks, "_" or "-" between its words.
// No negating, doubting or failing word is in any table, and a number alone is not a date. A
// text shaped as a date or time (a four-digit year, "-" and a digit) that is none is unknown as
// a whole ("2026-02-31").
//
// State fields (a revocation or admission state) pass only a state of their table. A value is
// compared after folding ASCII letter case, with "_", "-" and blanks alike (runs of them as one
// blank, none at either end, none needed around ":" and "="), and may end in a date in
// brackets ("ACTIVE (2026-12-01)", "ACTIVE (2026-12-01T00:00:00Z)", blanks of any kind inside
// them). A state outside the table that holds one of the words "revoked", "suspended",
// "withdrawn", "denied", "rejected", "blocked" or "quarantined" (as an ASCII word, any letter
// case) says the adapter is kept out; any other is unknown, and its reading names the first
// word (read as a gated value's words are) that no state of the table holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace evidencekit {

enum class GatedField { SignatureStatus, SafetyClass, SecretLoggingProof, CredentialRefBehavior };
enum class StateField { Revocation, Admission };

struct GatedReading {
  bool saysWord = false;   // the field's own word stands in the value, before any unknown word
  bool certifies = false;  // it does, and every word of the value is known
  // The first word the gate could not read, in the form a finding shows it (shownWord); empty
  // when every word is known.
  std::string unknownWord;
};

GatedReading readGated(GatedField field, std::string_view value);

enum class StateReading {
  Known,    // a state of the field's table
  KeptOut,  // not in the table, and it says revoked, suspended, withdrawn, denied...
  Unknown,  // any other state
};

// unknownWord, when given, is set for an Unknown state: its first word that no state of the
// table holds, as a finding shows it (a date or time counts as one word); empty when every
// word is the table's and only their order or number is not.
StateReading readState(StateField field, std::string_view value, std::string* unknownWord = nullptr);

// A word from outside as a finding shows it: ASCII only and on one line. Printable ASCII stays
// as it is but for "\", which is doubled; every other character is escaped (\n, \t, \xNN for
// a control byte or a byte that is no UTF-8, \uNNNN, \UNNNNNNNN), so that a homoglyph or a
// hidden character shows as what it is. Past 32 characters the word is cut and ends in "...".
std::string shownWord(std::string_view word);

// A dash of any kind: the hyphen-minus, the Unicode dash punctuation (hyphens, the figure,
// en, em and quotation dashes, the two- and three-em dashes, their small and full-width forms,
// ...) and the minus sign.
bool isDash(char32_t r);

// What a reader of values may show its author: the words, states and phrases of each table,
// in table order, as written in the tables.
struct GatedTable {
  std::string_view key;                   // the field's key, "signature_status"
  std::vector<std::string_view> says;     // the field's own word and its forms
  std::vector<std::string_view> words;    // words that cannot change what the value says
  std::vector<std::string_view> phrases;  // fixed qualifier phrases ("no secrets logged", "tier 2")
};
struct StateTable {
  std::string_view key;
  std::vector<std::string_view> states;
};
const GatedTable& gatedTable(GatedField field);
const StateTable& stateTable(StateField field);

}  // namespace evidencekit

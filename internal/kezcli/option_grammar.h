// The value grammar of every option kez knows: an answer shows an option's value only where the
// value fits its option's grammar, and "redacted" anywhere else, the name kept.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kezcli {

// The few forms an option's value takes. No grammar admits a secret's marks (holdsSecretMark):
// a name that says secret with a value after it, a PEM line, an Authorization form, a URL's user.
enum class ValueGrammar {
  // true, false, yes, no, on, off, 1 or 0, in any letter case.
  Switch,
  // One word of ASCII letters, digits, ".", "_", ":", "@", "/", "+" and "-" ("fleet:alpha",
  // "KEZ-641", "ops@corp.example").
  Label,
  // Selectors: "k=v", "k==v", "k!=v", "k" or "!k", joined by ","; each k and v a label.
  Pairs,
  // A time or a duration: ASCII letters, digits, ":", ".", "+", "-" and "/" ("24h",
  // "2026-12-17T10:00:00Z").
  Time,
  // A file or folder of either system: no control character and none of = " ' ` < > { } $ | ;
  // & * ?, a ":" only after a drive letter ("C:\Program Files\kez", "Z:ev", "./ev",
  // "/srv/op@ops/R", "ünïcode ev"); a device path is read past its prefix ("\\?\C:\ev",
  // "\\.\C:\ev", "\\?\UNC\server\share\ev") and a UNC path ("\\server\share\ev", an
  // administrative share "\\server\C$\ev") as written.
  Path,
  // A URL with a scheme and no secret's mark in any part but its user (host, path, query,
  // fragment): shown only as the pilot's target is (redactTargetText: its user and its query
  // values hidden).
  URL,
  // One line of plain text: letters (Latin, Greek, Cyrillic), digits, blanks and the punctuation
  // . , : ; ! ? - _ ( ) [ ] / + # % & @ * ~ | ^ and the other dashes; no "=", quote, brace, "<",
  // ">", "$", "\" or line break.
  Text,
  // Never shown: a key, or a value named for one.
  Hidden,
  // A key's label, as the signing takes a key id (epfenforcementcert::isKeyLabel): 1 to 64 ASCII
  // letters, digits, ".", "_" and "-", no long run that reads as encoded key material.
  KeyLabel,
  // A machine's host name, as the first run records it (from the system, or COMPUTERNAME): up
  // to 253 bytes of letters of any script, digits, ".", "_" and "-" ("DESKTOP-7Q2L",
  // "ops-1.lab.example", "BÜRO-PC"); no blank, no other ASCII mark. No option takes one.
  HostName,
};

// One row of the table: an option's name (its first spelling, without hyphens), its grammar and
// where the option comes from.
struct OptionGrammar {
  const char* name;
  ValueGrammar grammar;
  const char* source;
};

// Every row, in the table's order (the README's table of value grammars is this table).
std::span<const OptionGrammar> optionGrammars();

// The grammar of an option, its name read with "_" as "-" in any letter case; nullopt for a name
// the table does not hold.
std::optional<ValueGrammar> grammarOf(std::string_view name);

// How the README names a grammar ("label", "one line of plain text", ...).
std::string_view grammarName(ValueGrammar grammar);

// Whether a value fits the grammar: a blank value (only white space, or nothing) fits every one
// but Hidden; any other fits where every character and its shape are the grammar's, it holds no
// secret's mark (holdsSecretMark) and the judge shows it as it stands (shownText). A URL fits
// where it parses with a scheme, holds no blank or control character and no secret's mark
// outside its user information.
bool fitsGrammar(ValueGrammar grammar, std::string_view value);

// Why a value that fits not the grammar (fitsGrammar) cannot be taken, naming what it holds and
// never the value, then what to give ("a value holding a secret's mark cannot be shown in the
// answer; give a label or id: ..."); what names the kind of value ("value", "word").
std::string notFitWhy(ValueGrammar grammar, std::string_view value, std::string_view what = "value");

// What to give for a grammar, as a refusal says it ("true or false", "a label or id: ...").
std::string grammarGive(ValueGrammar grammar);

}  // namespace kezcli

// Small text routines shared by every component.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace textutil {

bool isSpace(char32_t r);                       // Unicode white space
std::string_view trimSpace(std::string_view s);  // strips Unicode white space at both ends
std::string trim(std::string_view s);
std::string toLowerASCII(std::string_view s);
std::string toUpperASCII(std::string_view s);
// The fold that words of a text are compared by (option words, JSON member names, status
// words): Unicode simple case folding of ASCII, Latin-1, Greek and Cyrillic.
bool equalFold(std::string_view a, std::string_view b);
// The text with every character folded as equalFold folds it: equalFold(a, b) exactly when
// textFoldKey(a) == textFoldKey(b), so folded texts can key a set.
std::string textFoldKey(std::string_view s);
// A file name as Windows file systems compare names, so that names with one key are one file
// there: each character of the Basic Multilingual Plane (one UTF-16 unit) replaced by its simple
// upper case from the Unicode data (upcase_table.cpp), every other one kept, and so are bytes
// that are no UTF-8. A pair that rule keeps apart gets two keys, such as the Kelvin sign beside
// "k" (which textFoldKey takes for one).
std::string fileNameKey(std::string_view name);
bool hasPrefix(std::string_view s, std::string_view prefix);
bool hasSuffix(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view sub);
std::vector<std::string> split(std::string_view s, std::string_view sep);  // like a plain split: n+1 pieces
std::vector<std::string> fields(std::string_view s);                      // split at runs of white space
std::string joinStrings(const std::vector<std::string>& parts, std::string_view sep);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);
// The number of single-byte insertions, removals and replacements that turn a into b
// (Levenshtein), or limit + 1 when it is more than limit: a text far longer than the other is
// never compared byte by byte.
std::size_t editDistance(std::string_view a, std::string_view b, std::size_t limit);

// Double-quoted form with escapes, as the "%q" verb prints a text: printable characters
// as themselves, \a \b \f \n \r \t \v \\ \", other bytes as \xNN, other runes as \uNNNN.
std::string quote(std::string_view s);
// The value of one hexadecimal digit, either case; -1 for any other byte.
int hexDigit(char c);

// A value as one line of a text answer or report shows it: unchanged when it is valid UTF-8
// without a control or format character (hasControlOrFormat), else in its double-quoted
// escaped form (quote), so a line break inside a value from outside can never start a line
// of its own, and a word with a hidden character in it never shows as the plain word.
std::string lineValue(std::string_view value);

// Whether a text holds a C0 control byte (a line break among them) or DEL: a byte that is no
// character of a line, so a name holding one could add a line to a manifest or a script.
bool hasControlByte(std::string_view s);

// Whether a text holds a control character (C0, DEL, C1, U+2028, U+2029) or an invisible
// format character (a zero-width space or joiner, a direction mark or override, a soft hyphen,
// a byte-order mark, a tag character...): what makes a word read otherwise than it shows.
bool hasControlOrFormat(std::string_view s);

// A text for an HTML page: "&", "'", "<", ">" and the double quote become "&amp;", "&#39;",
// "&lt;", "&gt;" and "&#34;"; every other byte is kept.
std::string htmlEscape(std::string_view s);

// Standard base64 (RFC 4648 alphabet, padded with "="). Decoding is strict: only the
// alphabet, a length that is a multiple of four, padding only at the end and unused bits
// zero; an empty text decodes to no bytes. False on malformed input, out then unspecified.
std::string base64Encode(std::string_view bytes);
bool base64Decode(std::string_view text, std::string& out);

// UTF-8 decoding: returns the rune at s[i] and its length; invalid bytes give U+FFFD, 1.
char32_t decodeRune(std::string_view s, std::size_t i, std::size_t& len);
void appendRune(std::string& out, char32_t r);
bool validUTF8(std::string_view s);

}  // namespace textutil

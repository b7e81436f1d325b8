/*
 * Treats strings as UTF-8 bytes and offers the text work built on that: trimming, splitting, case
 * folding, edit distance, escaping, quoting and base64. The functions that care about characters
 * walk a string with decodeRune, moving on by the length it reports, and write characters back
 * with appendRune. A malformed byte comes out as U+FFFD with length 1, and that pair is the signal
 * on which validUTF8, fileNameKey and quote rely. lineValue ties the checks to quote: it quotes a
 * value that holds control or format characters or is not valid UTF-8. Nothing is shared between
 * calls except constant tables.
 */
#include "internal/textutil/textutil.h"

#include <algorithm>

#include "internal/textutil/upcase_table.h"

namespace textutil {

// Needs i < s.size(), since s[i] is read unchecked. len is at least 1 on return, so a loop that
// adds it always moves on. Malformed input gives 0xFFFD with len 1, while a real U+FFFD in the
// text gives len 3; callers tell the two apart by len alone.
char32_t decodeRune(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  len = 1;
  if (b0 < 0x80) return b0;
  auto cont = [&](std::size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  auto at = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  // Lead bytes C0 and C1 are left out because they could only spell ASCII in an overlong form. C3
  // A9 gives (3 << 6) | 0x29 = 0xE9.
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
    len = 2;
    return (static_cast<char32_t>(b0 & 0x1F) << 6) | at(1);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
    char32_t r = (static_cast<char32_t>(b0 & 0x0F) << 12) | (at(1) << 6) | at(2);
    // Refuses overlong forms and surrogates. len is still 1 here, so the caller skips just the
    // lead byte and then meets the continuation bytes one by one as malformed.
    if (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF)) return 0xFFFD;
    len = 3;
    return r;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    char32_t r = (static_cast<char32_t>(b0 & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
    if (r < 0x10000 || r > 0x10FFFF) return 0xFFFD;
    len = 4;
    return r;
  }
  return 0xFFFD;
}

// Does not check r: a surrogate or a value above 0x10FFFF would be written as bytes that
// decodeRune refuses, so callers must rule those out. U+20AC takes the three-byte branch and
// becomes E2 82 AC.
void appendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool validUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n;
    char32_t r = decodeRune(s, i, n);
    if (r == 0xFFFD && n == 1) return false;
    i += n;
  }
  return true;
}

bool isSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// The result is a view into the caller's bytes and lives only as long as they do. A string of
// spaces alone gives an empty view.
std::string_view trimSpace(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n;
    char32_t r = decodeRune(s, i, n);
    if (!isSpace(r)) break;
    i += n;
  }
  s.remove_prefix(i);
  // Walk backwards over whole runes.
  while (!s.empty()) {
    // Steps back over continuation bytes to a possible lead byte, looking at no more than the last
    // four bytes, the longest form there is.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) start--;
    std::size_t n;
    char32_t r = decodeRune(s, start, n);
    // The rune found does not reach the end of s, so the last byte is a stray continuation byte.
    // In "a" followed by 80, 'a' ends one byte early; the 80 is then decoded alone, gives U+FFFD,
    // which is no space, and trimming stops.
    if (start + n != s.size()) {
      start = s.size() - 1;
      r = decodeRune(s, start, n);
    }
    if (!isSpace(r)) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

std::string trim(std::string_view s) { return std::string(trimSpace(s)); }

// Works byte by byte without harming UTF-8, because the bytes of a multi-byte character are all
// 0x80 or above and so outside A to Z.
std::string toLowerASCII(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Levenshtein distance counted in bytes, not characters, with one row of the table kept. Any
// distance above limit is reported as limit + 1, which lets hopeless pairs end early.
std::size_t editDistance(std::string_view a, std::string_view b, std::size_t limit) {
  if (a.size() > b.size()) std::swap(a, b);
  // Each edit changes the length by at most one, so the difference in length is a lower bound of
  // the distance.
  if (b.size() - a.size() > limit) return limit + 1;
  std::vector<std::size_t> row(a.size() + 1);
  for (std::size_t i = 0; i <= a.size(); ++i) row[i] = i;
  for (std::size_t j = 1; j <= b.size(); ++j) {
    // Before row[i] is overwritten it holds the previous row's value; diagonal carries the
    // previous row's value at i - 1, which the overwriting would otherwise lose.
    std::size_t diagonal = row[0];
    row[0] = j;
    std::size_t least = row[0];
    for (std::size_t i = 1; i <= a.size(); ++i) {
      const std::size_t above = row[i];
      row[i] = std::min({above + 1, row[i - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
      least = std::min(least, row[i]);
    }
    // The least value of a row never falls from one row to the next, so once it passes limit the
    // final distance must too.
    if (least > limit) return limit + 1;
  }
  return std::min(row[a.size()], limit + 1);
}

std::string toUpperASCII(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

namespace {
// Folds to lower case for ASCII, Latin-1, basic Greek and part of Cyrillic only; other characters
// stay as they are. 0xD7 is excluded since adding 32 would turn the multiplication sign into the
// division sign, 0xF7.
char32_t foldRune(char32_t r) {
  if (r >= 'A' && r <= 'Z') return r + 32;
  if (r == 0x212A) return 'k';  // Kelvin sign
  if (r == 0x017F) return 's';  // long s
  if ((r >= 0xC0 && r <= 0xDE && r != 0xD7)) return r + 32;
  if (r >= 0x391 && r <= 0x3A9 && r != 0x3A2) return r + 32;
  if (r >= 0x410 && r <= 0x42F) return r + 32;
  if (r >= 0x400 && r <= 0x40F) return r + 80;
  return r;
}
}  // namespace

// Keeps separate positions because characters that fold alike can differ in length: the Kelvin
// sign takes three bytes, 'k' one. Malformed bytes all decode to U+FFFD and so match each other.
bool equalFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t n, m;
    char32_t ra = decodeRune(a, i, n), rb = decodeRune(b, j, m);
    if (ra != rb && foldRune(ra) != foldRune(rb)) return false;
    i += n;
    j += m;
  }
  return i == a.size() && j == b.size();
}

// Two strings have the same key exactly when equalFold holds for them, as both use foldRune on the
// same decoded runes. The key can be longer than s, since a malformed byte becomes the three bytes
// of U+FFFD.
std::string textFoldKey(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n;
    appendRune(out, foldRune(decodeRune(s, i, n)));
    i += n;
  }
  return out;
}

namespace {
// Depends on the table being sorted by first, as the binary search needs. Within a range only
// every step-th character maps: with first 0x101 and step 2, 0x103 would change and 0x102 would
// not.
char32_t upcaseUnit(char32_t r) {
  if (r >= 0x10000) return r;
  const auto* end = detail::kUpcaseRanges + detail::kUpcaseRangeCount;
  // The last range that starts at or before r.
  const auto* it = std::upper_bound(detail::kUpcaseRanges, end, r,
                                    [](char32_t c, const detail::UpcaseRange& range) { return c < range.first; });
  // r lies before every range; stepping back from here would leave the table.
  if (it == detail::kUpcaseRanges) return r;
  --it;
  if (r > it->last || (r - it->first) % it->step != 0) return r;
  return static_cast<char32_t>(static_cast<std::int32_t>(r) + it->delta);
}
}  // namespace

// Unlike textFoldKey, this maps to upper case through the table and keeps malformed bytes apart,
// so names that differ only in such bytes get different keys.
std::string fileNameKey(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    std::size_t n;
    const char32_t r = decodeRune(name, i, n);
    if (r == 0xFFFD && n == 1)
      out += name[i];  // a byte that is no UTF-8 stays itself
    else
      appendRune(out, upcaseUnit(r));
    i += n;
  }
  return out;
}

// substr cuts the count to what s has, so a shorter s simply compares unequal. hasSuffix must
// check the size first, as its subtraction would wrap.
bool hasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool hasSuffix(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }
bool contains(std::string_view s, std::string_view sub) { return s.find(sub) != std::string_view::npos; }

// An empty sep splits into single characters, and then an empty s gives no parts. Otherwise empty
// parts are kept: "a,,b" at "," gives "a", "" and "b", and an empty s gives one empty part.
std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  if (sep.empty()) {
    for (std::size_t i = 0; i < s.size();) {
      std::size_t n;
      decodeRune(s, i, n);
      out.emplace_back(s.substr(i, n));
      i += n;
    }
    return out;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, p - start));
    start = p + sep.size();
  }
}

// Unlike split, runs of spaces count as one break and no empty part is returned.
std::vector<std::string> fields(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n;
    while (i < s.size() && isSpace(decodeRune(s, i, n))) i += n;
    std::size_t start = i;
    while (i < s.size() && !isSpace(decodeRune(s, i, n))) i += n;
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

std::string joinStrings(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); i++) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Goes left to right and never searches the text it has put in: replacing "aa" by "a" in "aaa"
// gives "aa".
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty from would be found at start again and again without moving on, and the loop would
  // not end.
  if (from.empty()) return std::string(s);
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t p = s.find(from, start);
    if (p == std::string_view::npos) break;
    out.append(s.substr(start, p - start));
    out.append(to);
    start = p + from.size();
  }
  out.append(s.substr(start));
  return out;
}

namespace {
bool printable(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r >= 0x80 && r < 0xA0) return false;
  if (r == 0xAD) return false;
  if (r >= 0xD800 && r <= 0xDFFF) return false;
  if (r == 0xFFFE || r == 0xFFFF || r == 0xFEFF) return false;
  // Spaces other than the ASCII blank print as escapes, so that a no-break or wide space
  // stays visible.
  if (r == 0xA0 || r == 0x1680 || (r >= 0x2000 && r <= 0x200A) || r == 0x202F || r == 0x205F || r == 0x3000)
    return false;
  // Invisible format characters.
  if ((r >= 0x600 && r <= 0x605) || r == 0x61C || r == 0x6DD || r == 0x70F || r == 0x180E) return false;
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  if (r == 0xE0001 || (r >= 0xE0020 && r <= 0xE007F)) return false;
  if (r >= 0x2028 && r <= 0x202E) return false;
  if (r >= 0x200B && r <= 0x200F) return false;
  if (r >= 0x2060 && r <= 0x206F) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;
  if (r >= 0xF0000) return false;
  return true;
}
}  // namespace

namespace {

// Control characters and the characters of the Unicode format category (Cf).
bool controlOrFormat(char32_t r) {
  if (r < 0x20 || r == 0x7F || (r >= 0x80 && r < 0xA0)) return true;
  if (r == 0xAD || (r >= 0x600 && r <= 0x605) || r == 0x61C || r == 0x6DD || r == 0x70F) return true;
  if (r == 0x890 || r == 0x891 || r == 0x8E2 || r == 0x180E) return true;
  // U+2028 and U+2029 are the line and paragraph separators, not format characters, but they count
  // here too.
  if ((r >= 0x200B && r <= 0x200F) || (r >= 0x2028 && r <= 0x202E)) return true;
  if ((r >= 0x2060 && r <= 0x2064) || (r >= 0x2066 && r <= 0x206F)) return true;
  if (r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB)) return true;
  if (r == 0x110BD || r == 0x110CD || (r >= 0x13430 && r <= 0x1343F)) return true;
  if ((r >= 0x1BCA0 && r <= 0x1BCA3) || (r >= 0x1D173 && r <= 0x1D17A)) return true;
  return r == 0xE0001 || (r >= 0xE0020 && r <= 0xE007F);
}

}  // namespace

// Malformed bytes decode to U+FFFD and are not reported, which is why lineValue also asks
// validUTF8.
bool hasControlOrFormat(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n;
    if (controlOrFormat(decodeRune(s, i, n))) return true;
    i += n;
  }
  return false;
}

// Sees only ASCII controls: U+0085, stored as C2 85, passes here but is found by
// hasControlOrFormat.
bool hasControlByte(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// A single pass over the input, so the ampersands of the entities written are not escaped again.
std::string htmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      default: out += c;
    }
  }
  return out;
}

// A value that merely begins with a double quote comes back unchanged; exactLineValue covers that
// case.
std::string lineValue(std::string_view value) {
  return hasControlOrFormat(value) || !validUTF8(value) ? textutil::quote(value) : std::string(value);
}

// Writes a form that unquoteAt turns back into the same bytes.
std::string quote(std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n;
    char32_t r = decodeRune(s, i, n);
    // A malformed byte is written by its value, FF as \xff, so the exact byte can be restored. A
    // real U+FFFD has n == 3 and goes on below.
    if (r == 0xFFFD && n == 1 && !(s.size() - i >= 3 && s.substr(i, 3) == "\xEF\xBF\xBD")) {
      auto b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
      i += 1;
      continue;
    }
    i += n;
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (printable(r)) {
      appendRune(out, r);
    } else {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r < 0x20 || r == 0x7F) {
            out += "\\x";
            out += hex[r >> 4];
            out += hex[r & 15];
          } else if (r < 0x10000) {
            out += "\\u";
            for (int sh = 12; sh >= 0; sh -= 4) out += hex[(r >> sh) & 15];
          } else {
            out += "\\U";
            for (int sh = 28; sh >= 0; sh -= 4) out += hex[(r >> sh) & 15];
          }
      }
    }
  }
  out += '"';
  return out;
}

namespace {
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// '=' also gives -1, which makes base64Decode refuse padding anywhere but at the end.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts keep bytes from 0x80 up from being sign-extended over their neighbours. "Man"
    // makes 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kBase64[(v >> shift) & 63];
  }
  // One byte left gives two characters and "==", two give three and "=": "M" becomes "TQ==".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Strict: no white space and no missing padding; empty text succeeds with empty out. After a
// failure out may hold the groups decoded so far. text must not point into out, which is cleared
// first.
bool base64Decode(std::string_view text, std::string& out) {
  out.clear();
  if (text.size() % 4 != 0) return false;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    if (pad == 1 && text[i + 2] == '=') return false;  // "x=y=" style
    unsigned v = 0;
    for (int k = 0; k < 4 - pad; k++) {
      const int d = base64Value(text[i + static_cast<std::size_t>(k)]);
      if (d < 0) return false;
      v = v << 6 | static_cast<unsigned>(d);
    }
    // Lines a short group up as if it had four characters, so the bytes sit at the same shifts.
    // "TQ==" gives 0x4D0000 and so 'M'; "TR==" gives 0x4D1000 and is refused, which leaves one
    // accepted spelling for each byte string.
    v <<= 6 * pad;
    if (pad == 2 && (v & 0xFFFF) != 0) return false;  // unused bits must be zero
    if (pad == 1 && (v & 0xFF) != 0) return false;
    out += static_cast<char>(v >> 16 & 0xFF);
    if (pad < 2) out += static_cast<char>(v >> 8 & 0xFF);
    if (pad < 1) out += static_cast<char>(v & 0xFF);
  }
  return true;
}

// Takes both letter cases, though quote writes lower case only; unquoteAt treats -1 as a malformed
// escape.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace textutil

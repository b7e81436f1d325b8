#include "internal/evidencekit/plain_words.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "internal/textutil/textutil.h"

namespace evidencekit {

namespace {

// What a character is to a reader of words.
enum class Kind {
  Letter,    // part of a word: a letter, digit or mark of any script
  Blank,     // separates words within a clause: blanks, "_", "-", quotes, symbols...
  Answer,    // ":" and "=": end the clause and introduce an answer to the word before
  Question,  // "?": ends the clause and doubts the word before
  Boundary,  // ends the clause: "," ";" "." "!" brackets, line breaks
};

struct Range {
  char32_t first, last;
};

bool inRanges(char32_t r, std::initializer_list<Range> ranges) {
  return std::any_of(ranges.begin(), ranges.end(), [r](const Range& g) { return r >= g.first && r <= g.last; });
}

// Characters beyond ASCII that are not letters, digits or marks: the punctuation, symbol,
// space and format characters of the common scripts and the blocks of symbols.
bool separatorBeyondASCII(char32_t r) {
  if (textutil::isSpace(r)) return true;
  std::string one;
  textutil::appendRune(one, r);
  if (textutil::hasControlOrFormat(one)) return true;
  // Latin-1 punctuation and symbols (but ª, µ, º and the superscript digits and fractions).
  if (r >= 0xA0 && r <= 0xBF) return !(r == 0xAA || r == 0xB2 || r == 0xB3 || r == 0xB5 || r == 0xB9 || r == 0xBA || r >= 0xBC);
  return r == 0xD7 || r == 0xF7 ||
         inRanges(r, {{0x2B9, 0x2FF},  // modifier apostrophes, accents and tone marks standing alone
                      {0x375, 0x375}, {0x37E, 0x37E}, {0x384, 0x385}, {0x387, 0x387},
                      {0x55A, 0x55F}, {0x589, 0x58A}, {0x58D, 0x58F},
                      {0x5BE, 0x5BE}, {0x5C0, 0x5C0}, {0x5C3, 0x5C3}, {0x5C6, 0x5C6}, {0x5F3, 0x5F4},
                      {0x600, 0x60F}, {0x61B, 0x61F}, {0x66A, 0x66D}, {0x6D4, 0x6D4}, {0x6DE, 0x6DE},
                      {0x6E9, 0x6E9}, {0x6FD, 0x6FE}, {0x700, 0x70F},
                      {0x964, 0x965}, {0x970, 0x970}, {0xE3F, 0xE3F}, {0xE4F, 0xE4F}, {0xE5A, 0xE5B},
                      {0x10FB, 0x10FB}, {0x1360, 0x1368}, {0x1400, 0x1400}, {0x166D, 0x166E},
                      {0x169B, 0x169C}, {0x16EB, 0x16ED}, {0x17D4, 0x17D6}, {0x17D8, 0x17DB},
                      {0x1800, 0x180F},
                      {0x2000, 0x206F},  // general punctuation: spaces, dashes, quotes, bullets
                      {0x20A0, 0x20CF},  // currency
                      {0x2190, 0x2BFF},  // arrows, mathematical and technical symbols, shapes
                      {0x2CF9, 0x2CFF}, {0x2E00, 0x2E7F}, {0x2FF0, 0x2FFF},
                      {0x3000, 0x3004}, {0x3008, 0x3020}, {0x3030, 0x3030}, {0x303D, 0x303F},
                      {0x309B, 0x309C}, {0x30A0, 0x30A0}, {0x30FB, 0x30FB},
                      {0xA700, 0xA721}, {0xA789, 0xA78A},
                      {0xE000, 0xF8FF},  // private use
                      {0xFD3E, 0xFD3F}, {0xFE00, 0xFE1F}, {0xFE30, 0xFE6F}, {0xFF01, 0xFF0F},
                      {0xFF1A, 0xFF20}, {0xFF3B, 0xFF40}, {0xFF5B, 0xFF65}, {0xFFE0, 0xFFFF},
                      {0x1F000, 0x1FBFF},  // emoji and other pictographs
                      {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF}});
}

Kind kindOf(char32_t r, std::size_t len) {
  if (r < 0x80) {
    if ((r >= '0' && r <= '9') || (r >= 'A' && r <= 'Z') || (r >= 'a' && r <= 'z')) return Kind::Letter;
    switch (r) {
      case ':': case '=': return Kind::Answer;
      case '?': return Kind::Question;
      case ',': case ';': case '.': case '!': case '(': case ')': case '[': case ']': case '{': case '}':
      case '<': case '>': case '|': case '\n': case '\r': case '\v': case '\f':
        return Kind::Boundary;
      default:
        return Kind::Blank;
    }
  }
  if (r == 0xFFFD && len == 1) return Kind::Blank;  // a byte that is no character
  switch (r) {
    case 0xFE13: case 0xFE55: case 0xFE66: case 0xFF1A: case 0xFF1D:
      return Kind::Answer;
    case 0xBF: case 0x37E: case 0x55E: case 0x61F: case 0x1367: case 0x203D: case 0x2047: case 0x2048:
    case 0x2049: case 0x2E2E: case 0xFE16: case 0xFE56: case 0xFF1F:
      return Kind::Question;
    case 0x85: case 0xA1: case 0x387: case 0x589: case 0x5C3: case 0x60C: case 0x61B: case 0x6D4: case 0x964:
    case 0x965: case 0x1362: case 0x1363: case 0x1364: case 0x166E: case 0x1802: case 0x1803: case 0x2026:
    case 0x2028: case 0x2029: case 0x203C: case 0x2045: case 0x2046: case 0x207D: case 0x207E: case 0x3001:
    case 0x3002: case 0xFF01: case 0xFF08: case 0xFF09: case 0xFF0C: case 0xFF0E: case 0xFF1B: case 0xFF3B:
    case 0xFF3D: case 0xFF5B: case 0xFF5D: case 0xFF5F: case 0xFF60: case 0xFF61: case 0xFF62: case 0xFF63:
    case 0xFF64:
      return Kind::Boundary;
    default:
      break;
  }
  if (inRanges(r, {{0x3008, 0x3011}, {0x3014, 0x301B}, {0xFE10, 0xFE12}, {0xFE14, 0xFE15}, {0xFE17, 0xFE18},
                   {0xFE35, 0xFE44}, {0xFE50, 0xFE54}, {0xFE57, 0xFE57}, {0xFE59, 0xFE5E}, {0x27E6, 0x27EF},
                   {0x2983, 0x2998}}))
    return Kind::Boundary;
  return separatorBeyondASCII(r) ? Kind::Blank : Kind::Letter;
}

// What lies between two words (or before the first, or after the last).
struct Gap {
  bool answer = false;    // ":" or "="
  bool question = false;  // "?"
  bool boundary = false;  // another end of a clause
  bool endsClause() const { return answer || question || boundary; }
  bool attached() const { return !question && !boundary; }  // nothing but blanks, ":" and "="
};

// A text as words: gaps[i] comes before words[i], gaps[words.size()] after the last.
struct Words {
  std::vector<std::string> words;  // ASCII letters in upper case, other characters as written
  std::vector<Gap> gaps;
  std::vector<bool> doubted;  // a negating or doubting word stands before words[i] in its clause
};

bool among(const std::string& word, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Words that negate what follows them closely ("isn't" and the like read as "ISN", "T").
bool negating(const std::string& w) {
  return among(w, {"NOT", "NO", "NON", "NEVER", "NOR", "NEITHER", "NONE", "UN", "DE", "DIS", "MIS", "ANTI",
                   "WITHOUT", "CANNOT", "CANT", "ISN", "AREN", "WASN", "WEREN", "DOESN", "DON", "DIDN", "HASN",
                   "HAVEN", "HADN", "COULDN", "WOULDN", "SHOULDN", "WON", "MUSTN", "NEEDN", "AIN", "LACKS",
                   "LACKING", "MISSING", "FALSE", "FALSELY"});
}

// Words that leave what follows them in the clause in doubt: a past, a hope, a condition, a failure.
bool doubting(const std::string& w) {
  return among(w, {"WAS", "WERE", "PREVIOUSLY", "FORMERLY", "ONCE", "EX", "FORMER", "PENDING", "AWAIT",
                   "AWAITS", "AWAITING", "UNKNOWN", "UNCLEAR", "UNCONFIRMED", "MAYBE", "PERHAPS", "PROBABLY",
                   "POSSIBLY", "ALLEGEDLY", "SUPPOSEDLY", "PARTIAL", "PARTIALLY", "PARTLY", "NEARLY", "ALMOST",
                   "PRE", "QUASI", "SEMI", "PSEUDO", "BE", "WILL", "SHALL", "SHOULD", "MUST", "MAY", "MIGHT",
                   "COULD", "WOULD", "CAN", "IF", "UNLESS", "WHETHER", "TBD", "TODO", "EXPECTED", "PLANNED",
                   "FAILED", "FAILS", "FAILING", "FAILURE", "WITHDRAWN", "REVOKED", "SUSPENDED", "EXPIRED",
                   "INVALID", "INVALIDATED", "REJECTED", "DENIED", "QUARANTINED", "BLOCKED"});
}

// Words that end the reach of a negation: "not revoked but suspended" says suspended.
bool conjunction(const std::string& w) {
  return among(w, {"BUT", "AND", "OR", "THOUGH", "ALTHOUGH", "HOWEVER", "WHILE", "WHEREAS"});
}

// Answers in the negative after the word ("VERIFIED: NO", "verified=false").
bool negativeAnswer(const std::string& w) {
  return among(w, {"NO", "NOT", "NONE", "NEVER", "FALSE", "0", "OFF", "N", "NEGATIVE", "NOPE", "FAILED", "FAILS",
                   "FAILURE", "INVALID"});
}

// Answers that leave the word in doubt ("verified: pending", "CERTIFIED_PENDING").
bool doubtingAnswer(const std::string& w) {
  return among(w, {"PENDING", "UNKNOWN", "UNCLEAR", "UNCONFIRMED", "MAYBE", "PERHAPS", "PARTIAL", "PARTIALLY", "TBD",
                   "TODO", "SOON", "LATER", "EXPECTED", "PLANNED", "REQUESTED", "REQUIRED", "NEEDED"});
}

// Prefixes that, glued to the word, make its negation or a doubt of it ("UNVERIFIED").
bool negatingPrefix(std::string_view p) {
  for (std::string_view q : {"UN", "NON", "NOT", "NO", "DE", "DIS", "MIS", "NEVER", "PRE", "PSEUDO", "ANTI", "SEMI",
                             "QUASI", "FALSELY"})
    if (p == q) return true;
  return false;
}

Words readWords(std::string_view text) {
  Words w;
  w.gaps.emplace_back();
  std::string word;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n;
    const char32_t r = textutil::decodeRune(text, i, n);
    const Kind k = kindOf(r, n);
    if (k == Kind::Letter) {
      for (std::size_t j = i; j < i + n; ++j)
        word += (text[j] >= 'a' && text[j] <= 'z') ? static_cast<char>(text[j] - 'a' + 'A') : text[j];
    } else {
      if (!word.empty()) {
        w.words.push_back(std::move(word));
        word.clear();
        w.gaps.emplace_back();
      }
      Gap& g = w.gaps.back();
      g.answer |= k == Kind::Answer;
      g.question |= k == Kind::Question;
      g.boundary |= k == Kind::Boundary;
    }
    i += n;
  }
  if (!word.empty()) {
    w.words.push_back(std::move(word));
    w.gaps.emplace_back();
  }
  bool open = false;
  for (std::size_t i = 0; i < w.words.size(); ++i) {
    if (w.gaps[i].endsClause()) open = false;
    w.doubted.push_back(open);
    open = open || negating(w.words[i]) || doubting(w.words[i]);
  }
  return w;
}

enum class Sense { Plain, Doubted, Negated };

// Whether words [i, i + n) of the text are the word's words; the last may carry "ED".
bool matchAt(const Words& text, const Words& word, std::size_t i) {
  const std::size_t n = word.words.size();
  if (i + n > text.words.size()) return false;
  for (std::size_t j = 0; j < n; ++j) {
    if (j > 0 && text.gaps[i + j].endsClause()) return false;
    const std::string& t = text.words[i + j];
    if (t == word.words[j]) continue;
    if (j + 1 == n && t.size() == word.words[j].size() + 2 && textutil::hasPrefix(t, word.words[j]) &&
        textutil::hasSuffix(t, "ED"))
      continue;
    return false;
  }
  return true;
}

// How the text holds the occurrence of a word in its words [i, e).
Sense senseAt(const Words& w, std::size_t i, std::size_t e) {
  // A negating word closely before it, within the clause and with no conjunction between.
  for (std::size_t k = i, seen = 0; k > 0 && !w.gaps[k].endsClause() && seen < 3; ++seen) {
    --k;
    if (conjunction(w.words[k])) break;
    if (negating(w.words[k])) return Sense::Negated;
  }
  const Gap& after = w.gaps[e];
  if (after.question) return Sense::Doubted;
  if (e < w.words.size()) {
    const std::string& next = w.words[e];
    const bool nextEndsClause = e + 1 == w.words.size() || w.gaps[e + 1].endsClause();
    // "no" with more words after it qualifies the word ("PASS: no secrets logged").
    if (negativeAnswer(next) && (nextEndsClause || (after.attached() && next != "NO"))) return Sense::Negated;
    if (doubtingAnswer(next) && (nextEndsClause || after.attached())) return Sense::Doubted;
  }
  return w.doubted[i] ? Sense::Doubted : Sense::Plain;
}

bool saysUnnegatedWords(const Words& text, const Words& word) {
  if (word.words.empty()) return false;
  for (std::size_t i = 0; i < text.words.size(); ++i)
    if (matchAt(text, word, i) && senseAt(text, i, i + word.words.size()) != Sense::Negated) return true;
  return false;
}

// A word of the text made of a negating prefix and the word's first word ("UNVERIFIED").
bool gluedNegation(const Words& text, const Words& word) {
  std::vector<std::string> forms = {word.words.front()};
  if (word.words.size() == 1) forms.push_back(forms.front() + "ED");
  for (const std::string& t : text.words) {
    for (const std::string& form : forms) {
      if (t.size() > form.size() && textutil::hasSuffix(t, form) &&
          negatingPrefix(std::string_view(t).substr(0, t.size() - form.size())))
        return true;
    }
  }
  return false;
}

}  // namespace

bool affirmsPlainly(std::string_view text, std::string_view word) {
  if (!textutil::validUTF8(text)) return false;
  const Words t = readWords(text);
  const Words w = readWords(word);
  if (w.words.empty()) return false;
  bool said = false;
  for (std::size_t i = 0; i < t.words.size(); ++i) {
    if (!matchAt(t, w, i)) continue;
    if (senseAt(t, i, i + w.words.size()) != Sense::Plain) return false;
    said = true;
  }
  if (!said || gluedNegation(t, w)) return false;
  for (std::string_view adverse : {"FAILED", "FAILURE", "WITHDRAWN", "REVOKED", "SUSPENDED", "EXPIRED", "INVALID"})
    if (saysUnnegatedWords(t, readWords(adverse))) return false;
  return true;
}

bool saysUnnegated(std::string_view text, std::string_view word) {
  return saysUnnegatedWords(readWords(text), readWords(word));
}

}  // namespace evidencekit

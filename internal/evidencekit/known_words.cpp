#include "internal/evidencekit/known_words.h"

#include <algorithm>

#include "internal/textutil/textutil.h"
#include "internal/timeutil/timeutil.h"

namespace evidencekit {

namespace {

// The tables. A gated field's own word, its phrases and its lead words are written as words
// with "_", "-" or a blank between; every entry is matched as words, letter case ignored.
// A word stays in a field's table only where it cannot turn the value round: "key" is a
// credential's opposite in credential_ref_behavior, "only" narrows a status to a part ("lab
// only"), "control" names a control run beside the real one.
// What may stand before a date, in every field that takes one.
const std::vector<std::string_view> kDateLead = {"checked", "checked on", "as of", "on", "since"};
const GatedSlot kDateSlot = {"date", SlotKind::Date, {}, kDateLead};
const GatedSlot kVersionSlot = {"version", SlotKind::Version, {}, {}};
const GatedSlot kOkSlot = {"ok", SlotKind::Phrase, {"ok"}, {}};

const GatedTable kGated[] = {
    {"signature_status",
     {"VERIFIED"},
     {"signature", "sig", "status"},
     {{"authority", SlotKind::Authority, {"lab", "release", "vendor", "enforcement"}, {"by"}},
      {"key", SlotKind::Key, {"key"}, {"by"}},
      {"digest", SlotKind::Phrase, {"sha256", "sha-256"}, {}},
      kDateSlot,
      kVersionSlot,
      kOkSlot}},
    {"safety_class",
     {"CERTIFIED"},
     {"safety", "class"},
     {{"authority", SlotKind::Authority, {"lab", "release", "vendor", "control", "enforcement"}, {"by"}},
      {"level",
       SlotKind::Phrase,
       {"low", "medium", "high", "critical", "L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9",
        "level 1", "level 2", "level 3", "level 4", "level 5", "level 6", "level 7", "level 8", "level 9",
        "tier 1", "tier 2", "tier 3", "tier 4", "tier 5", "tier 6", "tier 7", "tier 8", "tier 9",
        "class A", "class B", "class C", "class D", "class E"},
       {}},
      kDateSlot,
      kVersionSlot,
      kOkSlot}},
    // A count stands alone: this field takes no number, year, date or version that could join it.
    {"secret_logging_proof",
     {"PASS", "PASSED"},
     {"secret", "logging", "proof"},
     {{"count",
       SlotKind::Phrase,
       {"no secrets logged", "0 secrets logged", "zero secrets logged", "no secret logged", "no secrets were logged",
        "0 secrets were logged", "zero secrets were logged", "no secret was logged"},
       {}},
      {"authority", SlotKind::Authority, {"lab", "release", "vendor", "enforcement"}, {"by"}},
      kOkSlot}},
    // "CREDENTIAL_REF behavior" is the field's own name, never its state: no slot follows the
    // state with "behavior".
    {"credential_ref_behavior",
     {"CREDENTIAL_REF"},
     {"credential", "ref", "behavior", "behaviour", "uses"},
     {{"only", SlotKind::Phrase, {"only"}, {}},
      kDateSlot,
      kVersionSlot,
      kOkSlot}},
};

const StateTable kStates[] = {
    {"revocation_state",
     {"ACTIVE", "VALID", "NOT REVOKED", "UNREVOKED", "UN-REVOKED", "NON-REVOKED", "NEVER REVOKED", "NOT YET REVOKED",
      "NO REVOCATION", "REVOKED: NO", "REVOKED: FALSE", "REVOKED=NO", "REVOKED=FALSE"},
     kDateLead},
    {"admission_state",
     {"ADMITTED", "PENDING", "PENDING ADMISSION", "ADMISSION PENDING", "NOT ADMITTED", "NOT YET ADMITTED",
      "NOT DENIED", "NEVER DENIED", "DENIED: NO", "DENIED: FALSE", "DENIED=NO", "DENIED=FALSE"},
     kDateLead},
};

// The words of a state outside its table that keep the adapter out.
constexpr std::string_view kKeptOut[] = {"REVOKED",  "SUSPENDED", "WITHDRAWN",  "DENIED",
                                         "REJECTED", "BLOCKED",   "QUARANTINED"};

bool asciiAlnum(char32_t r) { return (r >= '0' && r <= '9') || (r >= 'A' && r <= 'Z') || (r >= 'a' && r <= 'z'); }
bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Blanks: space, tab and the Unicode space separators. Line breaks and other controls are not.
bool isBlank(char32_t r) {
  return r == ' ' || r == '\t' || r == 0xA0 || r == 0x1680 || (r >= 0x2000 && r <= 0x200A) || r == 0x202F ||
         r == 0x205F || r == 0x3000;
}

bool isQuote(char32_t r) {
  switch (r) {
    case '"': case '\'': case '`': case 0xAB: case 0xBB: case 0x2039: case 0x203A: case 0x2E42:
    case 0x300C: case 0x300D: case 0x300E: case 0x300F: case 0x301D: case 0x301E: case 0x301F:
    case 0xFE41: case 0xFE42: case 0xFE43: case 0xFE44: case 0xFF02: case 0xFF07: case 0xFF62: case 0xFF63:
      return true;
    default:
      return r >= 0x2018 && r <= 0x201F;
  }
}

bool isBracket(char32_t r) {
  switch (r) {
    case '(': case ')': case '[': case ']': case '{': case '}': case '<': case '>':
      return true;
    default:
      return false;
  }
}

// A mark of punctuation or a symbol: never a letter, a digit, a combining mark, a control or
// a format character, so that a word it follows ends there.
bool isMark(char32_t r) {
  if (r < 0x80) return r > 0x20 && r < 0x7F && !asciiAlnum(r);
  if (r >= 0xA1 && r <= 0xBF)
    return r != 0xAA && r != 0xAD && r != 0xB2 && r != 0xB3 && r != 0xB5 && r != 0xB9 && r != 0xBA;
  return r == 0xD7 || r == 0xF7 || (r >= 0x2010 && r <= 0x2027) || (r >= 0x2030 && r <= 0x205E) ||
         (r >= 0x20A0 && r <= 0x20CF) || (r >= 0x2190 && r <= 0x2BFF) || (r >= 0x3001 && r <= 0x3003) ||
         (r >= 0x3008 && r <= 0x3020) || r == 0x3030 || (r >= 0xFF01 && r <= 0xFF0F) ||
         (r >= 0xFF1A && r <= 0xFF20) || (r >= 0xFF3B && r <= 0xFF40) || (r >= 0xFF5B && r <= 0xFF65) ||
         (r >= 0x1F000 && r <= 0x1FAFF);
}

// What separates words of a gated value.
bool isSeparator(char32_t r) {
  return isBlank(r) || r == '_' || r == ':' || r == '.' || r == ',' || isDash(r) || isQuote(r) || isBracket(r);
}

// What may stand between the words of one phrase.
bool isJoining(char32_t r) { return isBlank(r) || r == '_' || r == '-'; }

struct Word {
  std::string_view text;  // as written
  std::string upper;      // ASCII upper case; empty when the word holds anything but ASCII letters and digits
  std::string_view gap;   // what stands before it, back to the word before
  bool joined = false;    // that gap holds only blanks, "_" and "-"
};

bool asciiDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a run of dashes starting at i touches a word on its far side: the character after the
// run is no separator.
bool wordAfterDashes(std::string_view text, std::size_t i) {
  while (i < text.size()) {
    std::size_t n;
    const char32_t r = textutil::decodeRune(text, i, n);
    if (!isDash(r)) return !isSeparator(r);
    i += n;
  }
  return false;
}

// The length of what stands before a value's first word and only separates: blanks, "_", ":",
// "=", quotes, brackets, and dashes that are no sign of the word after them.
std::size_t leadingSeparators(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n;
    const char32_t r = textutil::decodeRune(text, i, n);
    if ((!isSeparator(r) && r != '=') || (isDash(r) && wordAfterDashes(text, i))) break;
    i += n;
  }
  return i;
}

// A gated value as words. Every character that is no separator belongs to a word; so do "." and
// "," between two digits, and a run of dashes of any kind that touches a word on one side only:
// its sign or mark ("-1", "-LOW", "LOW-", "A--", "LOW\u058a", "\u2014LOW"). A run between two
// words, or between no word at all, separates.
std::vector<Word> gatedWords(std::string_view text) {
  std::vector<Word> out;
  std::size_t gapStart = 0, start = std::string_view::npos;
  bool plain = true, joined = true;
  bool inRun = false, signRun = false;  // inside a run of dashes; one that belongs to a word
  auto close = [&](std::size_t end) {
    if (start == std::string_view::npos) return;
    Word w;
    w.text = text.substr(start, end - start);
    w.gap = text.substr(gapStart, start - gapStart);
    w.joined = joined;
    if (plain) w.upper = textutil::toUpperASCII(w.text);
    out.push_back(std::move(w));
    start = std::string_view::npos;
    gapStart = end;
    plain = joined = true;
  };
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n;
    const char32_t r = textutil::decodeRune(text, i, n);
    const bool digitNext = i + n < text.size() && asciiDigit(text[i + n]);
    const bool open = start != std::string_view::npos;
    const bool inNumber = (r == '.' || r == ',') && open && i > 0 && asciiDigit(text[i - 1]) && digitNext;
    // The first dash of a run decides for the run: it belongs to a word when it touches one on
    // one side only.
    if (isDash(r) && !inRun) signRun = open != wordAfterDashes(text, i);
    inRun = isDash(r);
    const bool sign = inRun && signRun;
    if (isSeparator(r) && !inNumber && !sign) {
      close(i);
      joined = joined && isJoining(r);
    } else {
      if (!open) start = i;
      plain = plain && asciiAlnum(r);
    }
    i += n;
  }
  close(text.size());
  return out;
}

// The words of a table entry, upper case.
std::vector<std::string> entryWords(std::string_view entry) {
  std::vector<std::string> out;
  for (const Word& w : gatedWords(entry)) out.push_back(w.upper);
  return out;
}

// A year of a date, or a year alone: 2000 to 2099.
bool yearText(std::string_view s) { return s.size() == 4 && digits(s) && s[0] == '2' && s[1] == '0'; }

// Exactly a real calendar date "YYYY-MM-DD" or an RFC 3339 time "2026-12-01T10:00:00Z" (or with
// a blank for "T"), read as the program reads its own times, in a year from 2000 to 2099.
bool dateText(std::string_view s, timeutil::Time& when) {
  if (s.size() < 10 || !yearText(s.substr(0, 4))) return false;
  if (s.size() == 10) return !timeutil::parseRFC3339(std::string(s) + "T00:00:00Z", when);
  // A blank of any kind for "T".
  std::size_t n;
  if (isBlank(textutil::decodeRune(s, 10, n))) return !timeutil::parseRFC3339(std::string(s).replace(10, n, "T"), when);
  return !timeutil::parseRFC3339(s, when);
}

// A date or time at words[i] of the value `text`: a year of four digits followed by "-" and a
// digit starts one, which then runs over digits, "-", ":", "+", "T" and "Z" (either case), over
// one blank of any kind before a time ("2026-12-01 10:00:00Z"), and over "." or "," before a
// digit once past its time. A trailing "-" or ":" is left to separate. Gives the number of words
// it takes, or 0; `bad` is the whole date or time (to the end of the word it stops in) when it
// is none, so that a refusal names all of it.
std::size_t dateAt(std::string_view text, const std::vector<Word>& words, std::size_t i, std::string_view& bad,
                   timeutil::Time& when) {
  bad = {};
  if (i + 1 >= words.size() || words[i].text.size() != 4 || !digits(words[i].text) || words[i + 1].gap != "-" ||
      !asciiDigit(words[i + 1].text[0]))
    return 0;
  const std::size_t start = static_cast<std::size_t>(words[i].text.data() - text.data());
  std::size_t end = start;
  bool time = false;
  for (; end < text.size(); ++end) {
    const char c = text[end];
    if (asciiDigit(c) || c == '-' || c == ':' || c == '+' || c == 'Z' || c == 'z') continue;
    if ((c == 'T' || c == 't') && !time) {
      time = true;
      continue;
    }
    // One blank for "T": the date whole, then two digits and ":".
    if (!time && end - start == 10) {
      std::size_t n;
      const std::size_t at = end + (isBlank(textutil::decodeRune(text, end, n)) ? n : 0);
      if (at > end && at + 2 < text.size() && asciiDigit(text[at]) && asciiDigit(text[at + 1]) && text[at + 2] == ':') {
        time = true;
        end = at - 1;
        continue;
      }
    }
    if ((c == '.' || c == ',') && time && end + 1 < text.size() && asciiDigit(text[end + 1])) continue;
    break;
  }
  while (end > start && (text[end - 1] == '-' || text[end - 1] == ':')) --end;
  // The words it covers; it must end where a word ends.
  std::size_t k = i;
  while (k + 1 < words.size() && static_cast<std::size_t>(words[k + 1].text.data() - text.data()) < end) ++k;
  const std::size_t wordEnd = static_cast<std::size_t>(words[k].text.data() - text.data()) + words[k].text.size();
  if (wordEnd == end && dateText(text.substr(start, end - start), when)) return k - i + 1;
  bad = text.substr(start, std::max(end, wordEnd) - start);
  return 0;
}

// A key id in hexadecimal, upper case: "0X" and hexadecimal digits ("0X1A2B"), or hexadecimal
// digits alone when they hold both a digit and a letter ("1A2B"): without "0x", digits alone
// would read as a number or a year, and letters alone as a word ("ADDED", "FACE").
bool keyIDText(std::string_view w) {
  const auto hex = [](char c) { return asciiDigit(c) || (c >= 'A' && c <= 'F'); };
  if (w.size() > 2 && w[0] == '0' && w[1] == 'X') return std::all_of(w.begin() + 2, w.end(), hex);
  return std::all_of(w.begin(), w.end(), hex) && std::any_of(w.begin(), w.end(), asciiDigit) &&
         !std::all_of(w.begin(), w.end(), asciiDigit);
}

// A version, upper case: "V1", "V1.2", "V2.0.1".
bool versionText(std::string_view w) {
  if (w.size() < 2 || w[0] != 'V' || w.back() == '.') return false;
  bool dot = true;  // "V" stands where a dot would
  for (char c : w.substr(1)) {
    if (c == '.' && !dot) {
      dot = true;
    } else if (asciiDigit(c)) {
      dot = false;
    } else {
      return false;
    }
  }
  return true;
}

// A value read into units: a word, or a date or time of one or more words, or the text of one
// that is none.
struct Unit {
  enum Kind { Plain, Date, BadDate } kind = Plain;
  std::string_view text;  // as written, whole
  std::string upper;      // a plain word's upper case, with "." kept ("V1.2"); empty when it holds other characters
  std::string_view gap;   // what stands before it
  bool joined = false;    // that gap holds only blanks, "_" and "-"
  timeutil::Time when;    // a date's instant
};

// A month's name in upper case, whole or cut to three letters ("DEC", "SEPT").
bool monthName(std::string_view w) {
  static constexpr std::string_view kMonths[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                                 "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
  return w == "SEPT" || std::any_of(std::begin(kMonths), std::end(kMonths), [w](std::string_view m) {
           return w == m || (w.size() == 3 && m.substr(0, 3) == w);
         });
}

// A date written with its month's name at words[i] ("1 Dec 2026", "Dec 1, 2026", "December
// 2026"): never one the gate reads, but named whole. Gives the number of words it takes, or 0.
std::size_t spelledDateAt(const std::vector<Word>& words, std::size_t i) {
  const auto word = [&words](std::size_t k) {
    return k < words.size() ? std::string_view(words[k].upper) : std::string_view();
  };
  const auto day = [](std::string_view w) { return (w.size() == 1 || w.size() == 2) && digits(w); };
  const auto year = [](std::string_view w) { return w.size() == 4 && digits(w); };
  if (day(word(i)) && monthName(word(i + 1)) && year(word(i + 2))) return 3;
  if (monthName(word(i)) && day(word(i + 1)) && year(word(i + 2))) return 3;
  if (monthName(word(i)) && year(word(i + 1))) return 2;
  return 0;
}

std::vector<Unit> unitsOf(std::string_view text) {
  const std::vector<Word> words = gatedWords(text);
  std::vector<Unit> out;
  for (std::size_t i = 0; i < words.size();) {
    Unit u;
    u.gap = words[i].gap;
    u.joined = words[i].joined;
    std::string_view bad;
    std::size_t n = dateAt(text, words, i, bad, u.when);
    if (n > 0) {
      u.kind = Unit::Date;
    } else if ((n = spelledDateAt(words, i)) > 0) {
      u.kind = Unit::BadDate;
    } else if (!bad.empty()) {
      u.kind = Unit::BadDate;
      n = 1;
      while (i + n < words.size() && words[i + n].text.data() < bad.data() + bad.size()) ++n;
    } else {
      n = 1;
      u.upper = words[i].upper;
      // A version keeps its dots: "v1.2" is one word.
      if (u.upper.empty() && words[i].text.find_first_not_of("0123456789.vV") == std::string_view::npos)
        u.upper = textutil::toUpperASCII(words[i].text);
    }
    const char* from = words[i].text.data();
    const char* to = words[i + n - 1].text.data() + words[i + n - 1].text.size();
    u.text = std::string_view(from, static_cast<std::size_t>(to - from));
    out.push_back(std::move(u));
    i += n;
  }
  return out;
}

// A hyphen joins two words into one: one dash of any kind, as a hyphen or one written for it
// ("un-verified", "SHA\u2013256").
bool hyphenGap(std::string_view gap) {
  std::size_t n = 0;
  return !gap.empty() && isDash(textutil::decodeRune(gap, 0, n)) && n == gap.size();
}

// Units [from, to] as written, as a finding shows them.
std::string shownUnits(const std::vector<Unit>& units, std::size_t from, std::size_t to) {
  const char* a = units[from].text.data();
  const char* b = units[to].text.data() + units[to].text.size();
  return shownWord(std::string_view(a, static_cast<std::size_t>(b - a)));
}

// Unit k as a finding names it: with the units a hyphen joins it to, whole ("un-verified").
std::string namedUnit(const std::vector<Unit>& units, std::size_t k) {
  std::size_t from = k, to = k;
  while (from > 0 && hyphenGap(units[from].gap)) --from;
  while (to + 1 < units.size() && hyphenGap(units[to + 1].gap)) ++to;
  return shownUnits(units, from, to);
}

// The run's own time and its year.
struct Clock {
  timeutil::Time now;
  int year;
  explicit Clock(const timeutil::Time& t) : now(t.isZero() ? timeutil::now() : t), year(timeutil::toCivil(now.unixSeconds).year) {}
  bool past(const Unit& u) const {
    if (u.kind == Unit::Date) return !(now < u.when);
    return u.kind == Unit::Plain && yearText(u.upper) && std::stoi(u.upper) <= year;
  }
};

struct CompiledSlot {
  SlotKind kind;
  std::vector<std::vector<std::string>> entries, lead;
};

struct Grammar {
  std::vector<std::string> name;  // the words of the field's own name ("SIGNATURE", "STATUS")
  std::vector<std::vector<std::string>> says;
  std::vector<std::string> before;
  std::vector<CompiledSlot> slots;
  std::vector<std::string> vocabulary;  // every word of its tables

  bool has(SlotKind kind) const {
    return std::any_of(slots.begin(), slots.end(), [kind](const CompiledSlot& s) { return s.kind == kind; });
  }
  void learn(const std::vector<std::vector<std::string>>& phrases) {
    for (const auto& p : phrases) vocabulary.insert(vocabulary.end(), p.begin(), p.end());
  }
  // Whether some slot of the grammar takes the unit somewhere, or it stands before the state.
  bool knows(const Unit& u, const Clock& clock) const {
    if (u.kind == Unit::Date) return has(SlotKind::Date) && clock.past(u);
    if (u.kind == Unit::BadDate || u.upper.empty()) return false;
    if (yearText(u.upper)) return has(SlotKind::Date) && clock.past(u);
    if (versionText(u.upper)) return has(SlotKind::Version);
    if (keyIDText(u.upper)) return has(SlotKind::Key);
    return std::count(vocabulary.begin(), vocabulary.end(), u.upper) > 0;
  }
};

std::vector<std::vector<std::string>> compiledPhrases(const std::vector<std::string_view>& entries) {
  std::vector<std::vector<std::string>> out;
  for (std::string_view e : entries) out.push_back(entryWords(e));
  return out;
}

Grammar compile(const GatedTable& t) {
  Grammar g;
  g.name = entryWords(t.key);
  g.says = compiledPhrases(t.says);
  g.learn(g.says);
  for (std::string_view w : t.before) g.before.push_back(textutil::toUpperASCII(w));
  g.vocabulary.insert(g.vocabulary.end(), g.before.begin(), g.before.end());
  for (const GatedSlot& s : t.slots) {
    g.slots.push_back({s.kind, compiledPhrases(s.entries), compiledPhrases(s.lead)});
    g.learn(g.slots.back().entries);
    g.learn(g.slots.back().lead);
  }
  return g;
}

Grammar compile(const StateTable& t) {
  Grammar g;
  g.name = entryWords(t.key);
  g.slots.push_back({SlotKind::Date, {}, compiledPhrases(t.dateLead)});
  g.learn(g.slots.back().lead);
  return g;
}

// The grammar of a field, compiled once from its table.
template <typename Field, typename Table, std::size_t N>
const Grammar& grammarOf(Field field, const Table (&tables)[N]) {
  static const std::vector<Grammar> all = [&tables] {
    std::vector<Grammar> out;
    for (const Table& t : tables) out.push_back(compile(t));
    return out;
  }();
  return all[static_cast<std::size_t>(field)];
}

const Grammar& grammar(GatedField field) { return grammarOf(field, kGated); }
const Grammar& grammar(StateField field) { return grammarOf(field, kStates); }

// A word of a field's name as its author may spell it: "BEHAVIOUR" for "BEHAVIOR".
std::string_view nameSpelling(std::string_view upper) { return upper == "BEHAVIOUR" ? "BEHAVIOR" : upper; }

// How many units from i the field's own name takes (its words in order, whatever separates
// them, any letter case), or 0.
std::size_t nameAt(const Grammar& g, const std::vector<Unit>& units, std::size_t i) {
  if (g.name.empty() || i + g.name.size() > units.size()) return 0;
  for (std::size_t k = 0; k < g.name.size(); ++k)
    if (units[i + k].kind != Unit::Plain || nameSpelling(units[i + k].upper) != g.name[k]) return 0;
  return g.name.size();
}

// Where the field's own name stands in the value, from `from` on: its first unit, or kNone.
constexpr std::size_t kNone = std::string_view::npos;
std::size_t findName(const Grammar& g, const std::vector<Unit>& units, std::size_t from) {
  for (std::size_t i = from; i < units.size(); ++i)
    if (nameAt(g, units, i) > 0) return i;
  return kNone;
}

// The value with blanks set around an "=" glued to the field's own name before it
// ("revocation_state=NOT_REVOKED" as "revocation_state = NOT_REVOKED"), so that the name is read
// as the name and "=" as what follows it; any other value as it is.
std::string nameSetApart(const Grammar& g, std::string_view value) {
  const std::size_t eq = value.find('=');
  if (eq == std::string_view::npos) return std::string(value);
  const std::vector<Unit> head = unitsOf(value.substr(0, eq));
  if (head.empty() || nameAt(g, head, 0) != head.size()) return std::string(value);
  return std::string(value.substr(0, eq)) + " = " + std::string(value.substr(eq + 1));
}

// Unit k as a finding names it: the field's own name whole when k stands in it
// ("credential_ref_behavior"), else as namedUnit does.
std::string namedUnit(const Grammar& g, const std::vector<Unit>& units, std::size_t k) {
  for (std::size_t s = k + 1 >= g.name.size() ? k + 1 - g.name.size() : 0; s <= k; ++s)
    if (const std::size_t n = nameAt(g, units, s); n > 0) return shownUnits(units, s, s + n - 1);
  return namedUnit(units, k);
}

// How many units from i the phrase takes, said as one (only blanks, "_" or "-" between its
// words); `partial` grows to the number of its first words that stand there when not all do.
std::size_t phraseAt(const std::vector<Unit>& units, std::size_t i, const std::vector<std::string>& phrase,
                     std::size_t& partial) {
  std::size_t k = 0;
  while (k < phrase.size() && i + k < units.size() && units[i + k].kind == Unit::Plain &&
         units[i + k].upper == phrase[k] && (k == 0 || units[i + k].joined))
    ++k;
  if (k == phrase.size()) return k;
  partial = std::max(partial, k);
  return 0;
}

// The longest of the phrases at i, or 0.
std::size_t anyPhraseAt(const std::vector<Unit>& units, std::size_t i,
                        const std::vector<std::vector<std::string>>& phrases, std::size_t& partial) {
  std::size_t best = 0;
  for (const auto& p : phrases) best = std::max(best, phraseAt(units, i, p, partial));
  return best;
}

// How many units from i the slot takes, or 0 (`partial` as for a phrase).
std::size_t slotAt(const CompiledSlot& slot, const std::vector<Unit>& units, std::size_t i, const Clock& clock,
                   std::size_t& partial) {
  std::size_t ignored = 0;
  const std::size_t lead = anyPhraseAt(units, i, slot.lead, ignored);
  std::size_t j = i + lead;
  switch (slot.kind) {
    case SlotKind::Phrase:
      return anyPhraseAt(units, i, slot.entries, partial);
    case SlotKind::Authority: {
      std::vector<std::string> seen;
      while (j < units.size() && units[j].kind == Unit::Plain && std::count(seen.begin(), seen.end(), units[j].upper) == 0 &&
             std::any_of(slot.entries.begin(), slot.entries.end(),
                         [&](const std::vector<std::string>& e) { return e.size() == 1 && e[0] == units[j].upper; }))
        seen.push_back(units[j++].upper);
      break;
    }
    case SlotKind::Key:
      if (const std::size_t n = anyPhraseAt(units, j, slot.entries, ignored); n > 0) {
        j += n;
        if (j < units.size() && units[j].kind == Unit::Plain && keyIDText(units[j].upper)) ++j;
      }
      break;
    case SlotKind::Date:
      if (j < units.size() && (units[j].kind == Unit::Date || yearText(units[j].upper)) && clock.past(units[j])) ++j;
      break;
    case SlotKind::Version:
      if (j < units.size() && units[j].kind == Unit::Plain && versionText(units[j].upper)) ++j;
      break;
  }
  if (j > i + lead) return j - i;
  partial = std::max(partial, lead);
  return 0;
}

constexpr std::size_t kPlaced = std::string_view::npos;

// Places units [i, end) in the grammar's slots, each slot once: kPlaced, or the unit it could not
// place (where a started phrase or lead stops, or the unit itself).
std::size_t place(const Grammar& g, const std::vector<Unit>& units, std::size_t i, const Clock& clock) {
  std::vector<bool> used(g.slots.size(), false);
  while (i < units.size()) {
    std::size_t best = 0, which = 0, partial = 0;
    for (std::size_t s = 0; s < g.slots.size(); ++s) {
      if (used[s]) continue;
      const std::size_t n = slotAt(g.slots[s], units, i, clock, partial);
      if (n > best) best = n, which = s;
    }
    if (best == 0) return partial > 0 && i + partial < units.size() ? i + partial : i;
    used[which] = true;
    i += best;
  }
  return kPlaced;
}

// The first unit no slot of the grammar takes anywhere, or kPlaced.
std::size_t firstUnknown(const Grammar& g, const std::vector<Unit>& units, const Clock& clock) {
  for (std::size_t k = 0; k < units.size(); ++k)
    if (!g.knows(units[k], clock)) return k;
  return kPlaced;
}

// A state in the form states are compared in: its ASCII words in upper case, and ":" and "=",
// one blank between each two. "_", "-" and blanks only separate. False when the state holds any
// other character.
bool stateForm(std::string_view text, std::string& out) {
  out.clear();
  std::string word;
  auto add = [&out](const std::string& token) {
    if (token.empty()) return;
    if (!out.empty()) out += ' ';
    out += token;
  };
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n;
    const char32_t r = textutil::decodeRune(text, i, n);
    i += n;
    if (asciiAlnum(r)) {
      word += static_cast<char>(r >= 'a' && r <= 'z' ? r - 'a' + 'A' : r);
      continue;
    }
    add(word);
    word.clear();
    if (r == ':' || r == '=')
      add(std::string(1, static_cast<char>(r)));
    else if (!isBlank(r) && r != '_' && r != '-')
      return false;
  }
  add(word);
  return true;
}

// The length of the longest state of the table the value begins with, in the form states are
// compared in and ending where a word of the value ends; 0 when none.
std::size_t statePrefix(const StateTable& table, std::string_view value) {
  std::string form, entry;
  std::size_t best = 0, bestForm = 0, longest = 0;
  for (std::string_view state : table.states)
    if (stateForm(state, entry)) longest = std::max(longest, entry.size());
  for (std::size_t i = 0; i < value.size();) {
    std::size_t n;
    const char32_t r = textutil::decodeRune(value, i, n);
    // A dash that starts a word is its sign ("-ACTIVE"): no state is read past it.
    if (r == '-' && (i == 0 || !asciiAlnum(static_cast<unsigned char>(value[i - 1]))) && wordAfterDashes(value, i))
      break;
    i += n;
    if (!asciiAlnum(r) && r != ':' && r != '=' && !isBlank(r) && r != '_' && r != '-') break;
    if (!asciiAlnum(r) || (i < value.size() && asciiAlnum(static_cast<unsigned char>(value[i])))) continue;
    // A word ends at i: where the value's next character separates words or is a mark of
    // punctuation or a symbol ("Not revoked!", "ACTIVE; checked"), or at its end; but dashes
    // that touch no word after them are its mark ("ACTIVE-"), and no state is read past them.
    if (i < value.size()) {
      std::size_t m;
      const char32_t next = textutil::decodeRune(value, i, m);
      if (isDash(next) && !wordAfterDashes(value, i)) break;
      if (!isSeparator(next) && !isMark(next)) continue;
    }
    if (!stateForm(value.substr(0, i), form) || form.size() > longest) break;
    for (std::string_view state : table.states)
      if (stateForm(state, entry) && entry == form && form.size() > bestForm) best = i, bestForm = form.size();
  }
  return best;
}

// The first word of a state outside its table that no state of the table holds, as a finding
// shows it; a date or time counts as one word. Empty when every word is one of the table's.
std::string stateUnknownWord(const Grammar& g, const StateTable& table, std::string_view value) {
  std::vector<std::string> known;
  for (std::string_view state : table.states)
    for (const Word& w : gatedWords(state)) known.push_back(w.upper);
  const std::vector<Unit> units = unitsOf(value);
  for (std::size_t k = 0; k < units.size(); ++k)
    if (units[k].kind != Unit::Plain || units[k].upper.empty() ||
        std::find(known.begin(), known.end(), units[k].upper) == known.end())
      return namedUnit(g, units, k);
  // Every word is the table's: the first two that stand apart by what no state takes between
  // its words ("NOT.REVOKED", "NOT\u2013REVOKED"), as written.
  const auto apart = [](std::string_view gap) {
    for (std::size_t i = 0, n = 0; i < gap.size(); i += n) {
      const char32_t r = textutil::decodeRune(gap, i, n);
      if (!isBlank(r) && r != '_' && r != '-' && r != ':' && r != '=') return true;
    }
    return false;
  };
  for (std::size_t k = 1; k < units.size(); ++k)
    if (apart(units[k].gap)) return shownUnits(units, k - 1, k);
  return "";
}

// The first word of the text that keeps the adapter out and says it, as written; empty when
// there is none. Such a word is one of kKeptOut as an ASCII word in any letter case, not negated
// by the word before it ("not", "never", "non", "un", "no", also with "been", "be" or "yet"
// between: "has not been denied") nor answered by a "no" or "false" after it that ends what it
// says ("Denied? No"): a "no" joined to a word after it by blanks alone, or by one "_" or "-",
// begins another phrase ("revoked \u2014 no appeal", "REVOKED (no grace period)", "no_grace")
// and answers nothing, unless that word begins a date ("Revoked: no (checked 2026-12-01)",
// "revoked: no checked 2099-01-01" is told its date).
std::string_view keptOutWord(std::string_view text) {
  struct Span {
    std::size_t at, size;
    std::string upper;
  };
  std::vector<Span> words;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!asciiAlnum(c)) continue;
    if (words.empty() || words.back().at + words.back().size != i) words.push_back({i, 0, ""});
    words.back().size++;
    words.back().upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  const auto is = [&words](std::size_t k, std::initializer_list<std::string_view> any) {
    return k < words.size() && std::find(any.begin(), any.end(), words[k].upper) != any.end();
  };
  // Whether word k begins another phrase: joined to a word after it that begins no date.
  const auto beginsPhrase = [&](std::size_t k) {
    if (k + 1 >= words.size() || asciiDigit(text[words[k + 1].at]) || is(k + 1, {"CHECKED", "AS", "ON", "SINCE"}))
      return false;
    const std::string_view gap = text.substr(words[k].at + words[k].size, words[k + 1].at - words[k].at - words[k].size);
    if (gap == "_" || gap == "-") return true;
    for (std::size_t i = 0, n = 0; i < gap.size(); i += n)
      if (!isBlank(textutil::decodeRune(gap, i, n))) return false;
    return true;
  };
  const std::initializer_list<std::string_view> negating = {"NOT", "NEVER", "NON", "UN", "NO"};
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (std::find(std::begin(kKeptOut), std::end(kKeptOut), words[k].upper) == std::end(kKeptOut)) continue;
    const bool negated = (k >= 1 && is(k - 1, negating)) ||
                         (k >= 2 && is(k - 1, {"BEEN", "BE", "YET"}) && is(k - 2, negating)) ||
                         (is(k + 1, {"NO", "FALSE"}) && !beginsPhrase(k + 1));
    if (!negated) return text.substr(words[k].at, words[k].size);
  }
  return {};
}

}  // namespace

bool isDash(char32_t r) {
  switch (r) {
    case '-': case 0x58A: case 0x5BE: case 0x1400: case 0x1806: case 0x2E17: case 0x2E1A: case 0x2E3A: case 0x2E3B:
    case 0x2E40: case 0x2E5D: case 0x301C: case 0x3030: case 0x30A0: case 0xFE31: case 0xFE32: case 0xFE58:
    case 0xFE63: case 0xFF0D: case 0x2212: case 0x10EAD:
      return true;
    default:
      return r >= 0x2010 && r <= 0x2015;
  }
}

const GatedTable& gatedTable(GatedField field) { return kGated[static_cast<std::size_t>(field)]; }
const StateTable& stateTable(StateField field) { return kStates[static_cast<std::size_t>(field)]; }

GatedReading readGated(GatedField field, std::string_view value, const timeutil::Time& now) {
  const Grammar& g = grammar(field);
  const Clock clock(now);
  const std::string spaced = nameSetApart(g, value);
  const std::vector<Unit> units = unitsOf(spaced);
  GatedReading out;
  // The field's own name may come first, once ("credential_ref_behavior: CREDENTIAL_REF"); it is
  // never its state, wherever it stands.
  const std::size_t lead = nameAt(g, units, 0);
  // The state: the first place the field's own word stands outside the field's name.
  std::size_t state = units.size(), saysLength = 0, ignored = 0;
  for (std::size_t i = lead; i < units.size() && saysLength == 0; ++i) {
    if (const std::size_t n = nameAt(g, units, i); n > 0) {
      i += n - 1;
      continue;
    }
    if ((saysLength = anyPhraseAt(units, i, g.says, ignored)) > 0) state = i;
  }
  out.saysWord = saysLength > 0;
  std::size_t bad = firstUnknown(g, units, clock);
  if (bad == kPlaced && out.saysWord) {
    // Before the state, only the words that name the field, each once.
    std::vector<std::string> seen(g.name.begin(), g.name.begin() + static_cast<std::ptrdiff_t>(lead));
    for (std::size_t i = lead; i < state && bad == kPlaced; ++i) {
      if (units[i].kind != Unit::Plain || std::count(g.before.begin(), g.before.end(), units[i].upper) == 0 ||
          std::count(seen.begin(), seen.end(), nameSpelling(units[i].upper)) > 0)
        bad = i;
      seen.emplace_back(nameSpelling(units[i].upper));
    }
    if (bad == kPlaced) bad = place(g, units, state + saysLength, clock);
  } else if (bad == kPlaced) {
    // No state: a value that is the field's name alone, or holds it past its start, is told the
    // name (kNone when it does neither: every word is known, the state missing).
    bad = lead > 0 && lead == units.size() ? 0 : findName(g, units, lead);
  }
  if (bad != kPlaced) {
    out.unknownWord = namedUnit(g, units, bad);
    return out;
  }
  out.certifies = out.saysWord;
  return out;
}

StateReading readState(StateField field, std::string_view value, const timeutil::Time& now, std::string* word) {
  if (word != nullptr) word->clear();
  const StateTable& table = stateTable(field);
  const Grammar& g = grammar(field);
  const auto named = [word](StateReading reading, std::string shown) {
    if (word != nullptr) *word = std::move(shown);
    return reading;
  };
  const auto unknown = [&named](std::string shown) { return named(StateReading::Unknown, std::move(shown)); };
  // The field's own name may come first, once ("revocation_state: NOT_REVOKED",
  // "revocation_state=NOT_REVOKED"); alone it is no state.
  const std::string spaced = nameSetApart(g, value);
  std::string_view text = spaced;
  const std::vector<Unit> all = unitsOf(spaced);
  const std::size_t n = nameAt(g, all, 0);
  if (n > 0) text = text.substr(static_cast<std::size_t>(all[n - 1].text.data() + all[n - 1].text.size() - text.data()));
  text = text.substr(std::min(text.size(), leadingSeparators(text)));
  // Nothing but the name, or nothing but what separates: named as written.
  if (text.empty()) return unknown(n > 0 ? namedUnit(g, all, 0) : shownWord(textutil::trimSpace(value)));
  // A word that keeps the adapter out is named as written, so that its author sees what the
  // gate read.
  const auto keptOut = [&named](std::string_view said) { return named(StateReading::KeptOut, shownWord(said)); };
  if (const std::size_t length = statePrefix(table, text); length > 0) {
    // A state of the table, then its date.
    const std::string_view rest = text.substr(length);
    const Clock clock(now);
    const std::vector<Unit> units = unitsOf(rest);
    std::size_t bad = firstUnknown(g, units, clock);
    if (bad == kPlaced) bad = place(g, units, 0, clock);
    if (bad == kPlaced) return StateReading::Known;
    // Read whole: a state of the table whose "no" begins another phrase ("REVOKED: NO appeal")
    // says what it answers.
    if (const std::string_view said = keptOutWord(text); !said.empty()) return keptOut(said);
    return unknown(namedUnit(g, units, bad));
  }
  if (const std::string_view said = keptOutWord(text); !said.empty()) return keptOut(said);
  return unknown(stateUnknownWord(g, table, text));
}

std::string shownWord(std::string_view word) {
  static const char hex[] = "0123456789abcdef";
  constexpr std::size_t kShown = 32;
  std::string out;
  std::size_t shown = 0;
  for (std::size_t i = 0; i < word.size(); ++shown) {
    if (shown == kShown) return out + "...";
    std::size_t n;
    const char32_t r = textutil::decodeRune(word, i, n);
    if (r == 0xFFFD && n == 1 && word.substr(i, 3) != "\xEF\xBF\xBD") {
      const auto b = static_cast<unsigned char>(word[i]);
      (out += "\\x") += hex[b >> 4];
      out += hex[b & 15];
    } else if (r == '\\') {
      out += "\\\\";
    } else if (r > 0x20 && r < 0x7F) {
      out += static_cast<char>(r);
    } else if (r == '\n') {
      out += "\\n";
    } else if (r == '\t') {
      out += "\\t";
    } else if (r == '\r') {
      out += "\\r";
    } else if (r < 0x80) {
      (out += "\\x") += hex[r >> 4];
      out += hex[r & 15];
    } else if (r < 0x10000) {
      out += "\\u";
      for (int sh = 12; sh >= 0; sh -= 4) out += hex[(r >> sh) & 15];
    } else {
      out += "\\U";
      for (int sh = 28; sh >= 0; sh -= 4) out += hex[(r >> sh) & 15];
    }
    i += n;
  }
  return out;
}

}  // namespace evidencekit

#include "internal/evidencekit/known_words.h"

#include <algorithm>

#include "internal/textutil/textutil.h"
#include "internal/timeutil/timeutil.h"

namespace evidencekit {

namespace {

// The tables. A gated field's own word and phrases are written as words with "_" or a blank
// between; every entry is matched as words, letter case ignored.
// A word stays in a field's table only where it cannot turn the value round: "key" is a
// credential's opposite in credential_ref_behavior, "only" narrows a status to a part ("lab
// only"), "control" names a control run beside the real one.
const GatedTable kGated[] = {
    {"signature_status",
     {"VERIFIED"},
     {"signature", "sig", "status", "by", "lab", "release", "vendor", "key", "enforcement", "ok", "sha256"},
     {}},
    {"safety_class",
     {"CERTIFIED"},
     {"safety", "class", "by", "lab", "release", "vendor", "control", "enforcement", "ok", "tier", "level", "low",
      "medium", "high", "critical", "L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9"},
     {"tier 1", "tier 2", "tier 3", "tier 4", "tier 5", "tier 6", "tier 7", "tier 8", "tier 9",
      "level 1", "level 2", "level 3", "level 4", "level 5", "level 6", "level 7", "level 8", "level 9",
      "class A", "class B", "class C", "class D", "class E"}},
    {"secret_logging_proof",
     {"PASS", "PASSED"},
     {"proof", "by", "lab", "release", "vendor", "enforcement", "ok"},
     {"no secrets logged", "0 secrets logged", "zero secrets logged", "no secret logged"}},
    {"credential_ref_behavior",
     {"CREDENTIAL_REF"},
     {"credential", "ref", "behavior", "behaviour", "uses", "only", "ok"},
     {}},
};

const StateTable kStates[] = {
    {"revocation_state",
     {"ACTIVE", "VALID", "NOT REVOKED", "UNREVOKED", "NEVER REVOKED", "NOT YET REVOKED", "NO REVOCATION",
      "REVOKED: NO", "REVOKED: FALSE", "REVOKED=NO", "REVOKED=FALSE"}},
    {"admission_state",
     {"ADMITTED", "PENDING", "PENDING ADMISSION", "ADMISSION PENDING", "NOT ADMITTED", "NOT YET ADMITTED",
      "NOT DENIED", "NEVER DENIED", "DENIED: NO", "DENIED: FALSE", "DENIED=NO", "DENIED=FALSE"}},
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

// A gated value as words. Every character that is no separator belongs to a word.
std::vector<Word> gatedWords(std::string_view text) {
  std::vector<Word> out;
  std::size_t gapStart = 0, start = std::string_view::npos;
  bool plain = true, joined = true;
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
    if (isSeparator(r)) {
      close(i);
      joined = joined && isJoining(r);
    } else {
      if (start == std::string_view::npos) start = i;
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

// Whether words [i, i + entry.size()) are the entry's, said as one phrase.
bool phraseAt(const std::vector<Word>& words, std::size_t i, const std::vector<std::string>& entry) {
  if (entry.empty() || i + entry.size() > words.size()) return false;
  for (std::size_t j = 0; j < entry.size(); ++j) {
    if (j > 0 && !words[i + j].joined) return false;
    if (words[i + j].upper != entry[j]) return false;
  }
  return true;
}

// A year of a date, or a year alone: 2000 to 2099.
bool yearText(std::string_view s) { return s.size() == 4 && digits(s) && s[0] == '2' && s[1] == '0'; }

// Exactly a real calendar date "YYYY-MM-DD" or an RFC 3339 time "2026-12-01T10:00:00Z", read
// as the program reads its own times, in a year from 2000 to 2099.
bool dateText(std::string_view s) {
  if (s.size() < 10 || !yearText(s.substr(0, 4))) return false;
  timeutil::Time t;
  if (s.size() == 10) return !timeutil::parseRFC3339(std::string(s) + "T00:00:00Z", t);
  return !timeutil::parseRFC3339(s, t);
}

// A date or time at words[i] of the value `text`: a year of four digits followed by "-" and a
// digit starts one, which then runs over digits, "-", ":", "+", "T" and "Z" (either case), and
// over "." or "," before a digit once past its "T". A trailing "-" or ":" is left to separate.
// Gives the number of words it takes, or 0; `bad` is the whole date or time (to the end of the
// word it stops in) when it is none, so that a refusal names all of it.
std::size_t dateAt(std::string_view text, const std::vector<Word>& words, std::size_t i, std::string_view& bad) {
  bad = {};
  if (i + 1 >= words.size() || words[i].text.size() != 4 || !digits(words[i].text) || words[i + 1].gap != "-" ||
      !(words[i + 1].text[0] >= '0' && words[i + 1].text[0] <= '9'))
    return 0;
  const std::size_t start = static_cast<std::size_t>(words[i].text.data() - text.data());
  std::size_t end = start;
  bool time = false;
  for (; end < text.size(); ++end) {
    const char c = text[end];
    if ((c >= '0' && c <= '9') || c == '-' || c == ':' || c == '+' || c == 'Z' || c == 'z') continue;
    if ((c == 'T' || c == 't') && !time) {
      time = true;
      continue;
    }
    if ((c == '.' || c == ',') && time && end + 1 < text.size() && text[end + 1] >= '0' && text[end + 1] <= '9')
      continue;
    break;
  }
  while (end > start && (text[end - 1] == '-' || text[end - 1] == ':')) --end;
  // The words it covers; it must end where a word ends.
  std::size_t k = i;
  while (k + 1 < words.size() && static_cast<std::size_t>(words[k + 1].text.data() - text.data()) < end) ++k;
  const std::size_t wordEnd = static_cast<std::size_t>(words[k].text.data() - text.data()) + words[k].text.size();
  if (wordEnd == end && dateText(text.substr(start, end - start))) return k - i + 1;
  bad = text.substr(start, std::max(end, wordEnd) - start);
  return 0;
}

// A year alone, 2000 to 2099.
bool yearAt(const std::vector<Word>& words, std::size_t i) { return yearText(words[i].text); }

// A key id in hexadecimal, upper case: "0X1A2B".
bool keyIDText(std::string_view w) {
  return w.size() > 2 && w[0] == '0' && w[1] == 'X' &&
         std::all_of(w.begin() + 2, w.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// A version "v1", "v1.2", "V2.0.1" at words[i]: the number of words it takes, or 0.
std::size_t versionAt(const std::vector<Word>& words, std::size_t i) {
  const std::string& w = words[i].upper;
  if (w.size() < 2 || w[0] != 'V' || !digits(std::string_view(w).substr(1))) return 0;
  std::size_t n = 1;
  while (i + n < words.size() && words[i + n].gap == "." && digits(words[i + n].text)) ++n;
  return n;
}

struct CompiledGated {
  std::vector<std::vector<std::string>> says, phrases;
  std::vector<std::string> words;
};

const CompiledGated& compiled(GatedField field) {
  static const std::vector<CompiledGated> all = [] {
    std::vector<CompiledGated> out;
    for (const GatedTable& t : kGated) {
      CompiledGated c;
      for (std::string_view s : t.says) c.says.push_back(entryWords(s));
      for (std::string_view s : t.phrases) c.phrases.push_back(entryWords(s));
      // The longest phrase first, so that a shorter one never takes the start of a longer.
      std::stable_sort(c.phrases.begin(), c.phrases.end(),
                       [](const auto& a, const auto& b) { return a.size() > b.size(); });
      for (std::string_view w : t.words) c.words.push_back(textutil::toUpperASCII(w));
      out.push_back(std::move(c));
    }
    return out;
  }();
  return all[static_cast<std::size_t>(field)];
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

// The text without the blanks at either end.
std::string_view trimBlanks(std::string_view text) {
  std::size_t start = text.size(), end = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n;
    const char32_t r = textutil::decodeRune(text, i, n);
    if (!isBlank(r)) {
      start = std::min(start, i);
      end = i + n;
    }
    i += n;
  }
  return start < end ? text.substr(start, end - start) : std::string_view();
}

// The state without a date or time in brackets at its end: "ACTIVE (2026-12-01)" is "ACTIVE ".
std::string_view withoutDate(std::string_view text) {
  const std::string_view trimmed = trimBlanks(text);
  if (trimmed.empty() || (trimmed.back() != ')' && trimmed.back() != ']')) return text;
  const std::size_t close = static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size() - 1;
  const std::size_t at = text.rfind(text[close] == ')' ? '(' : '[', close);
  if (at == std::string_view::npos) return text;
  return dateText(trimBlanks(text.substr(at + 1, close - (at + 1)))) ? text.substr(0, at) : text;
}

// The first word of a state outside its table that no state of the table holds, as a finding
// shows it; a date or time counts as one word. Empty when every word is one of the table's.
std::string stateUnknownWord(const StateTable& table, std::string_view value) {
  const std::string_view text = withoutDate(value);
  std::vector<std::string> known;
  for (std::string_view state : table.states)
    for (const Word& w : gatedWords(state)) known.push_back(w.upper);
  const std::vector<Word> words = gatedWords(text);
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view bad;
    if (const std::size_t n = dateAt(text, words, i, bad); n > 0) {
      const char* from = words[i].text.data();
      const char* to = words[i + n - 1].text.data() + words[i + n - 1].text.size();
      return shownWord(std::string_view(from, static_cast<std::size_t>(to - from)));
    }
    if (!bad.empty()) return shownWord(bad);
    if (words[i].upper.empty() || std::find(known.begin(), known.end(), words[i].upper) == known.end())
      return shownWord(words[i].text);
  }
  return "";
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

GatedReading readGated(GatedField field, std::string_view value) {
  const CompiledGated& table = compiled(field);
  const std::vector<Word> words = gatedWords(value);
  GatedReading out;
  bool afterKey = false;  // the word before was "key": a key id in hexadecimal ("0x1A2B") may follow
  for (std::size_t i = 0; i < words.size();) {
    const Word& w = words[i];
    std::size_t n = 0;
    std::string_view badDate;
    if (!w.upper.empty()) {
      for (const auto& s : table.says)
        if (phraseAt(words, i, s)) {
          out.saysWord = true;
          n = s.size();
          break;
        }
      for (const auto& p : table.phrases)
        if (n == 0 && phraseAt(words, i, p)) n = p.size();
      if (n == 0) n = dateAt(value, words, i, badDate);
      if (n == 0) n = versionAt(words, i);
      if (n == 0 && badDate.empty() &&
          (yearAt(words, i) || (afterKey && keyIDText(w.upper)) ||
           std::count(table.words.begin(), table.words.end(), w.upper) > 0))
        n = 1;
    }
    if (n == 0) {
      out.unknownWord = shownWord(badDate.empty() ? w.text : badDate);
      return out;
    }
    afterKey = n == 1 && w.upper == "KEY";
    i += n;
  }
  out.certifies = out.saysWord;
  return out;
}

StateReading readState(StateField field, std::string_view value, std::string* unknownWord) {
  if (unknownWord != nullptr) unknownWord->clear();
  std::string form, entry;
  if (stateForm(withoutDate(value), form) && !form.empty()) {
    for (std::string_view state : stateTable(field).states)
      if (stateForm(state, entry) && entry == form) return StateReading::Known;
  }
  // Outside the table: its ASCII words, whatever separates them.
  std::string word;
  auto keptOut = [&word] {
    return std::find(std::begin(kKeptOut), std::end(kKeptOut), word) != std::end(kKeptOut);
  };
  for (char c : value) {
    if (asciiAlnum(static_cast<unsigned char>(c))) {
      word += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      continue;
    }
    if (keptOut()) return StateReading::KeptOut;
    word.clear();
  }
  if (keptOut()) return StateReading::KeptOut;
  if (unknownWord != nullptr) *unknownWord = stateUnknownWord(stateTable(field), value);
  return StateReading::Unknown;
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

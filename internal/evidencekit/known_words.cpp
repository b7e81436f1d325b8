#include "internal/evidencekit/known_words.h"

#include <algorithm>

#include "internal/textutil/textutil.h"

namespace evidencekit {

namespace {

// The tables. A gated field's own word and phrases are written as words with "_" or a blank
// between; every entry is matched as words, letter case ignored.
const GatedTable kGated[] = {
    {"signature_status",
     {"VERIFIED"},
     {"signature", "sig", "status", "by", "lab", "release", "vendor", "key", "control", "enforcement", "only", "ok"},
     {}},
    {"safety_class",
     {"CERTIFIED"},
     {"safety", "class", "by", "lab", "release", "vendor", "key", "control", "enforcement", "only", "ok"},
     {}},
    {"secret_logging_proof",
     {"PASS", "PASSED"},
     {"proof", "by", "lab", "release", "vendor", "key", "control", "enforcement", "only", "ok"},
     {"no secrets logged", "0 secrets logged", "zero secrets logged", "no secret logged"}},
    {"credential_ref_behavior",
     {"CREDENTIAL_REF"},
     {"credential", "ref", "behavior", "behaviour", "by", "lab", "release", "vendor", "key", "control", "enforcement",
      "only", "ok"},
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

bool monthDay(std::string_view s, int last) {
  if (s.size() != 2 || !digits(s)) return false;
  const int v = (s[0] - '0') * 10 + (s[1] - '0');
  return v >= 1 && v <= last;
}

// Exactly a date YYYY-MM-DD.
bool dateText(std::string_view s) {
  return s.size() == 10 && digits(s.substr(0, 4)) && s[4] == '-' && s[7] == '-' && monthDay(s.substr(5, 2), 12) &&
         monthDay(s.substr(8, 2), 31);
}

// A date at words[i]: the number of words it takes (3), or 0.
std::size_t dateAt(const std::vector<Word>& words, std::size_t i) {
  if (i + 3 > words.size() || words[i + 1].gap != "-" || words[i + 2].gap != "-") return 0;
  const char* from = words[i].text.data();
  const char* to = words[i + 2].text.data() + words[i + 2].text.size();
  return dateText(std::string_view(from, static_cast<std::size_t>(to - from))) ? 3 : 0;
}

// A year alone, 2000 to 2099.
bool yearAt(const std::vector<Word>& words, std::size_t i) {
  const std::string_view w = words[i].text;
  return w.size() == 4 && digits(w) && w[0] == '2' && w[1] == '0';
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

// The state without a date in brackets at its end: "ACTIVE (2026-12-01)" is "ACTIVE ".
std::string_view withoutDate(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  if (end == 0 || (text[end - 1] != ')' && text[end - 1] != ']')) return text;
  const std::size_t at = text.rfind(text[end - 1] == ')' ? '(' : '[', end - 1);
  if (at == std::string_view::npos) return text;
  std::string_view body = text.substr(at + 1, end - 1 - (at + 1));
  while (!body.empty() && (body.front() == ' ' || body.front() == '\t')) body.remove_prefix(1);
  while (!body.empty() && (body.back() == ' ' || body.back() == '\t')) body.remove_suffix(1);
  return dateText(body) ? text.substr(0, at) : text;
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
  for (std::size_t i = 0; i < words.size();) {
    const Word& w = words[i];
    std::size_t n = 0;
    if (!w.upper.empty()) {
      for (const auto& s : table.says)
        if (phraseAt(words, i, s)) {
          out.saysWord = true;
          n = s.size();
          break;
        }
      for (const auto& p : table.phrases)
        if (n == 0 && phraseAt(words, i, p)) n = p.size();
      if (n == 0) n = dateAt(words, i);
      if (n == 0) n = versionAt(words, i);
      if (n == 0 && (yearAt(words, i) || std::count(table.words.begin(), table.words.end(), w.upper) > 0)) n = 1;
    }
    if (n == 0) {
      out.unknownWord = shownWord(w.text);
      return out;
    }
    i += n;
  }
  out.certifies = out.saysWord;
  return out;
}

StateReading readState(StateField field, std::string_view value) {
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
  return keptOut() ? StateReading::KeptOut : StateReading::Unknown;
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

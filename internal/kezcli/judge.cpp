#include "internal/kezcli/judge.h"

#include <optional>
#include <utility>
#include <vector>

#include "internal/kezcli/bridge_url.h"
#include "internal/textutil/textutil.h"

namespace kezcli {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSchemeChar(char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }
bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Characters that close a quoted or bracketed word, or end a sentence, after a URL: shown as
// they stand after it, never read as its path.
bool closesWord(char c) { return c == '"' || c == '\'' || c == ')' || c == ',' || c == '.'; }

// The first place at or after from where a scheme of two letters or more stands before a ":"
// followed by "/" or "\": [begin, colon). A one-letter scheme is a drive letter.
struct SchemeAt {
  std::size_t begin, colon;
};

std::optional<SchemeAt> findScheme(std::string_view word, std::size_t from) {
  for (std::size_t colon = word.find(':', from); colon != std::string_view::npos; colon = word.find(':', colon + 1)) {
    if (colon + 1 >= word.size() || !isSeparator(word[colon + 1])) continue;
    std::size_t begin = colon;
    while (begin > from && isSchemeChar(word[begin - 1])) begin--;
    while (begin < colon && !isLetter(word[begin])) begin++;  // a scheme starts with a letter
    if (colon - begin >= 2) return SchemeAt{begin, colon};
  }
  return std::nullopt;
}

// A URL as redactTargetText shows it: word[at.begin, ...) to the end of the word, but for
// closing quotes and punctuation, which stay as they stand. One written with "://" that does
// not parse shows as "redacted"; one whose separators a path cleaning changed is read as the
// URL it was, and shown so only where that hides something.
std::string judgeURL(std::string_view word, SchemeAt at) {
  std::size_t end = word.size();
  while (end > at.colon + 1 && closesWord(word[end - 1])) end--;
  const std::string_view url = word.substr(at.begin, end - at.begin);
  const std::string_view rest = word.substr(at.colon + 1, end - at.colon - 1);
  std::string shown;
  if (textutil::hasPrefix(rest, "//")) {
    shown = redactTargetText(url);
  } else {
    std::size_t tail = 0;
    while (tail < rest.size() && isSeparator(rest[tail])) tail++;
    const std::string asURL = std::string(word.substr(at.begin, at.colon - at.begin)) + "://" +
                              textutil::replaceAll(rest.substr(tail), "\\", "/");
    const std::string redacted = redactTargetText(asURL);
    // One that does not parse hides something only where an "@" may end a user's password.
    const bool heldUser = rest.find('@') != std::string_view::npos;
    shown = redacted != asURL && (redacted != "redacted" || heldUser) ? redacted : std::string(url);
  }
  return shown + std::string(word.substr(end));
}

// A word of lower-case letters, digits and "_" holding an "_", as the names of refusals are.
bool isRefusalName(std::string_view name) {
  if (name.find('_') == std::string_view::npos) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// A bare authority "user:password@host" as the word's shape: a user of no "/", "\\" or "@",
// then ":", then an "@" with no "\\" before it; a "/" before it only after a user of two
// characters or more (a drive letter's path is no authority). Quotes and brackets before the
// user stay as they stand. What the word shows when it has that shape, nullopt when not.
std::optional<std::string> bareAuthority(const std::string& word, bool afterName = false) {
  std::size_t begin = 0;
  while (begin < word.size() && (word[begin] == '"' || word[begin] == '\'' || word[begin] == '(' ||
                                 word[begin] == '[' || word[begin] == '<' || word[begin] == '{'))
    begin++;
  const std::size_t colon = word.find(':', begin);
  if (colon == std::string::npos || colon == begin) return std::nullopt;
  const std::string_view user = std::string_view(word).substr(begin, colon - begin);
  if (user.find_first_of("/\\@") != std::string_view::npos) return std::nullopt;
  // A refusal's name before the word it names ("unknown_word:op:pw@host") stays where what
  // follows it has the shape on its own: the password is past the user's ":" either way.
  if (!afterName && isRefusalName(user))
    if (const std::optional<std::string> rest = bareAuthority(word.substr(colon + 1), true))
      return word.substr(0, colon + 1) + *rest;
  const std::size_t at = word.find('@', colon + 1);
  if (at == std::string::npos) return std::nullopt;
  const std::string_view between = std::string_view(word).substr(colon + 1, at - colon - 1);
  if (between.empty() || isSeparator(between[0]) || between.find('\\') != std::string_view::npos)
    return std::nullopt;
  if (between.find('/') != std::string_view::npos && user.size() < 2) return std::nullopt;
  const std::string asURL = "x://" + word.substr(begin);
  const std::optional<BridgeURL> url = parseBridgeURL(asURL);
  return word.substr(0, begin) + (url && url->hasUserInfo ? redactTargetText(asURL).substr(4) : "redacted");
}

std::string judgeBareAuthority(const std::string& word) { return bareAuthority(word).value_or(word); }

// A word read for a bare authority whole, else each part of it between "/" and "\\" on its own:
// a secret given as a folder's name shows in a path below the folder it was named from.
std::string judgeAuthorities(const std::string& word) {
  if (std::optional<std::string> whole = bareAuthority(word)) return *whole;
  std::string out;
  std::size_t i = 0;
  while (true) {
    const std::size_t end = std::min(word.find_first_of("/\\", i), word.size());
    out += judgeBareAuthority(word.substr(i, end - i));
    if (end == word.size()) break;
    out += word[end];
    i = end + 1;
  }
  return out;
}

// A word: what stands before its first URL read for a bare authority, the URL as judgeURL
// shows it.
std::string judgeWord(const std::string& word) {
  if (word.find(':') == std::string::npos) return word;
  const std::optional<SchemeAt> at = findScheme(word, 0);
  if (!at) return judgeAuthorities(word);
  return judgeAuthorities(word.substr(0, at->begin)) + judgeURL(word, *at);
}

// The blank-separated words of the text, each judged on its own.
std::string judgeWords(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i <= text.size()) {
    const std::size_t blank = std::min(text.find(' ', i), text.size());
    out += judgeWord(std::string(text.substr(i, blank - i)));
    if (blank == text.size()) break;
    out += ' ';
    i = blank + 1;
  }
  return out;
}

// The text of the double-quoted form that starts at text[begin] (a '"'), as textutil::quote
// writes it, and the place after its closing quote; nullopt when no such form starts there.
std::optional<std::pair<std::string, std::size_t>> unquoteAt(std::string_view text, std::size_t begin) {
  std::string out;
  for (std::size_t i = begin + 1; i < text.size(); i++) {
    const char c = text[i];
    if (c == '"') return std::make_pair(std::move(out), i + 1);
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= text.size()) return std::nullopt;
    switch (text[i]) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'x':
      case 'u':
      case 'U': {
        const std::size_t digits = text[i] == 'x' ? 2 : text[i] == 'u' ? 4 : 8;
        if (i + digits >= text.size()) return std::nullopt;
        char32_t r = 0;
        for (std::size_t k = 1; k <= digits; k++) {
          const int d = textutil::hexDigit(text[i + k]);
          if (d < 0) return std::nullopt;
          r = r * 16 + static_cast<char32_t>(d);
        }
        if (digits == 2)
          out += static_cast<char>(r);
        else if (r > 0x10FFFF)
          return std::nullopt;
        else
          textutil::appendRune(out, r);
        i += digits;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

// Each double-quoted part of the text read unquoted and judged as a text of its own; one that
// shows otherwise is quoted again as it shows. A part starts at a '"' with no "\\" just before
// it (one with is an escaped quote inside a quoted part), so every reading ends at or before the
// next such '"', and the whole text is read in one pass.
std::string judgeQuoted(const std::string& text) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t quote = text.find('"'); quote != std::string::npos; quote = text.find('"', quote + 1)) {
    if (quote < copied || (quote > 0 && text[quote - 1] == '\\')) continue;
    const auto unquoted = unquoteAt(text, quote);
    if (!unquoted) continue;
    const std::string shown = shownText(unquoted->first);
    if (shown == unquoted->first) continue;
    out += text.substr(copied, quote - copied);
    out += textutil::quote(shown);
    copied = unquoted->second;
    quote = copied - 1;
  }
  if (copied == 0) return text;
  return out + text.substr(copied);
}

}  // namespace

std::string shownText(std::string_view text) { return judgeQuoted(judgeWords(text)); }

std::string shownOptionValue(std::string_view name, std::string_view value) {
  if (sameOptionName(name, "target-url")) return redactTargetText(value);
  // A name that holds a URL or a secret's shape was cut at its "=": its value is the rest.
  if (findScheme(name, 0) || shownText(name) != name) return "redacted";
  return shownText(value);
}

jsonx::Value shownJSON(const jsonx::Value& value) {
  jsonx::Value out = value;
  std::vector<jsonx::Value*> pending{&out};
  while (!pending.empty()) {
    jsonx::Value* v = pending.back();
    pending.pop_back();
    if (v->isString()) {
      std::string shown = shownText(v->asString());
      if (shown != v->asString()) *v = jsonx::Value(std::move(shown));
    } else if (v->isArray()) {
      for (jsonx::Value& item : v->items()) pending.push_back(&item);
    } else if (v->isObject()) {
      for (jsonx::Member& m : v->members()) {
        m.key = shownText(m.key);
        pending.push_back(&m.value);
      }
    }
  }
  return out;
}

jsonx::Value shownAnswerJSON(const Result& r) {
  Result shown = r;
  Flags flags;
  for (const auto& [name, value] : r.GlobalFlags) flags[name] = shownOptionValue(name, value);
  shown.GlobalFlags = std::move(flags);
  return shownJSON(toJSON(shown));
}

}  // namespace kezcli

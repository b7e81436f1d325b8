#include "internal/kezcli/judge.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "internal/kezcli/bridge_url.h"
#include "internal/textutil/line_value.h"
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

// A URL as an answer shows it outside the pilot's own target. One that does not parse shows as
// "redacted"; one with user information, or with an "@" after its authority where that
// authority may be a user and a password's head, shows as redactTargetText gives it (its
// scheme alone when so). Any other shows its scheme, host, port and path, and only the values
// of its path parameters, query and fragment as "redacted". The authority may be a user and
// a password's head ("op:2024/rest@h") when it holds a ":" (a port, or a password beginning
// with digits), or a user alone whose name runs past a "/" when its host is no name with a
// "." (a token holds none before its "/"); one with neither ("registry.example/pkg@1.2.3")
// holds no password.
std::string shownURL(std::string_view text) {
  const std::optional<BridgeURL> url = parseBridgeURL(text);
  if (!url) return "redacted";
  if (url->hasUserInfo) return redactTargetText(text);
  const std::size_t hostBegin = text.find("://") + 3;
  const std::size_t authorityEnd = std::min(text.find_first_of("/?#", hostBegin), text.size());
  if (text.find('@', authorityEnd) == std::string_view::npos) return redactURLForEvidence(*url);
  std::string_view authority = text.substr(hostBegin, authorityEnd - hostBegin);
  if (url->bracketed) authority = authority.substr(authority.find(']') + 1);
  const bool named = url->bracketed || url->host.find('.') != std::string::npos;
  if (authority.find(':') != std::string_view::npos || !named) return redactTargetText(text);
  return redactURLForEvidence(*url);
}

// A URL as shownURL shows it: word[at.begin, ...) to the end of the word, but for closing
// quotes and punctuation, which stay as they stand. One whose separators a path cleaning
// changed is read as the URL it was, and shown so only where that hides something.
std::string judgeURL(std::string_view word, SchemeAt at) {
  std::size_t end = word.size();
  while (end > at.colon + 1 && closesWord(word[end - 1])) end--;
  const std::string_view url = word.substr(at.begin, end - at.begin);
  const std::string_view rest = word.substr(at.colon + 1, end - at.colon - 1);
  std::string shown;
  if (textutil::hasPrefix(rest, "//")) {
    shown = shownURL(url);
  } else {
    std::size_t tail = 0;
    while (tail < rest.size() && isSeparator(rest[tail])) tail++;
    const std::string asURL = std::string(word.substr(at.begin, at.colon - at.begin)) + "://" +
                              textutil::replaceAll(rest.substr(tail), "\\", "/");
    const std::string redacted = shownURL(asURL);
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

// A bare authority "user:password@host" as the word's shape: a user of no "/", "\\" or "@"
// (none at all, as in ":password@host"), then ":", then an "@", with no "/" or "\\" just after
// the ":" nor after a user of one character (a drive letter's path is no authority). Quotes
// and brackets before the user, and closing quotes and punctuation after the host, stay as they
// stand. What the word shows when it has that shape, nullopt when not.
std::optional<std::string> bareAuthority(const std::string& word, bool afterName = false) {
  std::size_t begin = 0;
  while (begin < word.size() && (word[begin] == '"' || word[begin] == '\'' || word[begin] == '(' ||
                                 word[begin] == '[' || word[begin] == '<' || word[begin] == '{'))
    begin++;
  const std::size_t colon = word.find(':', begin);
  if (colon == std::string::npos) return std::nullopt;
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
  if (between.empty() || isSeparator(between[0])) return std::nullopt;
  if (between.find_first_of("/\\") != std::string_view::npos && user.size() == 1) return std::nullopt;
  // Closing quotes and punctuation after the host stay as they stand, as they do after a URL.
  std::size_t end = word.size();
  while (end > at + 2 && closesWord(word[end - 1])) end--;
  const std::string asURL = "x://" + word.substr(begin, end - begin);
  const std::optional<BridgeURL> url = parseBridgeURL(asURL);
  return word.substr(0, begin) + (url && url->hasUserInfo ? redactTargetText(asURL).substr(4) : "redacted") +
         word.substr(end);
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
  // A URL after a ":" may be a password's tail ("op:PWXa://c@h", "op:PWX{ps://c@h"): the word
  // is read as a bare authority where it has that shape, but after a refusal's name alone
  // ("unknown_word:https://...").
  const std::string_view before = std::string_view(word).substr(0, at->begin);
  if (const std::size_t colon = before.find(':');
      colon != std::string_view::npos && !(colon + 1 == before.size() && isRefusalName(before.substr(0, colon))))
    if (std::optional<std::string> whole = bareAuthority(word)) return *whole;
  return judgeAuthorities(word.substr(0, at->begin)) + judgeURL(word, *at);
}

// A stretch of a text, [begin, end).
struct Span {
  std::size_t begin, end;
  bool meets(const Span& o) const { return begin < o.end && o.begin < end; }
};

// The double-quoted parts of the text that read back (unquoteAt), found as judgeQuoted finds
// them.
std::vector<Span> quotedParts(std::string_view text) {
  std::vector<Span> parts;
  std::size_t after = 0;
  for (std::size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"', quote + 1)) {
    if (quote < after || (quote > 0 && text[quote - 1] == '\\')) continue;
    if (const auto unquoted = textutil::unquoteAt(text, quote)) {
      parts.push_back({quote, unquoted->second});
      after = unquoted->second;
      quote = after - 1;
    }
  }
  return parts;
}

// The blank-separated words of the text, each judged on its own. A quoted part was read before
// (judgeQuoted): a word that shows otherwise and reaches into one (a secret written across its
// quotes, 'op:"pw"@h') shows with every part it reaches as "redacted" whole, so that no part is
// left cut, half shown.
std::string judgeWords(std::string_view text) {
  const std::vector<Span> parts = quotedParts(text);
  struct Change {
    Span at;
    std::string shown;
  };
  std::vector<Change> changes;
  std::size_t firstPart = 0;  // the first part that ends after the word's start
  std::size_t i = 0;
  while (i <= text.size()) {
    const std::size_t blank = std::min(text.find(' ', i), text.size());
    const std::string word(text.substr(i, blank - i));
    while (firstPart < parts.size() && parts[firstPart].end <= i) firstPart++;
    std::string shown = judgeWord(word);
    if (shown != word) {
      Change c{{i, blank}, std::move(shown)};
      for (std::size_t p = firstPart; p < parts.size() && parts[p].begin < blank; p++)
        if (const Span& part = parts[p]; part.meets(Span{i, blank})) {
          c.at = {std::min(c.at.begin, part.begin), std::max(c.at.end, part.end)};
          c.shown = "redacted";
        }
      // One that reaches the change before it is one change with it.
      if (!changes.empty() && changes.back().at.end > c.at.begin) {
        changes.back().at.end = std::max(changes.back().at.end, c.at.end);
        changes.back().shown = "redacted";
      } else {
        changes.push_back(std::move(c));
      }
    }
    if (blank == text.size()) break;
    i = blank + 1;
  }
  if (changes.empty()) return std::string(text);
  std::string out;
  std::size_t copied = 0;
  for (const Change& c : changes) {
    out += text.substr(copied, c.at.begin - copied);
    out += c.shown;
    copied = c.at.end;
  }
  return out + std::string(text.substr(copied));
}

// The place of the '"' that closes a part opened at text[begin], reading every "\\" with the
// character after it as one escape, whatever that character; npos when none does.
std::size_t closingQuote(std::string_view text, std::size_t begin) {
  for (std::size_t i = begin + 1; i < text.size(); i++) {
    if (text[i] == '\\')
      i++;
    else if (text[i] == '"')
      return i;
  }
  return std::string_view::npos;
}

std::string judgeOnce(std::string_view text);

// Each double-quoted part of the text read unquoted and judged as a text of its own, before
// the word pass can split it: one that shows otherwise is quoted again as it shows. A part
// starts at a '"' with no "\\" just before it (one with is an escaped quote inside a quoted
// part), so every reading ends at or before the next such '"', and the whole text is read in
// one pass. A closed part that cannot be read back (an escape quote never writes) and holds a
// ":" with an "@" after it may hold a password the word pass cannot see whole: it shows as
// "redacted", quotes and all.
std::string judgeQuoted(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  auto replace = [&](std::size_t begin, std::size_t end, const std::string& shown) {
    out += text.substr(copied, begin - copied);
    out += shown;
    copied = end;
  };
  for (std::size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"', quote + 1)) {
    if (quote < copied || (quote > 0 && text[quote - 1] == '\\')) continue;
    const auto unquoted = textutil::unquoteAt(text, quote);
    if (!unquoted) {
      const std::size_t close = closingQuote(text, quote);
      if (close == std::string_view::npos) continue;
      const std::string_view part = text.substr(quote, close + 1 - quote);
      const std::size_t colon = part.find(':');
      if (colon == std::string_view::npos || part.find('@', colon) == std::string_view::npos) continue;
      replace(quote, close + 1, "redacted");
      quote = close;
      continue;
    }
    const std::string shown = judgeOnce(unquoted->first);
    if (shown == unquoted->first) continue;
    replace(quote, unquoted->second, textutil::quote(shown));
    quote = copied - 1;
  }
  if (copied == 0) return std::string(text);
  return out + std::string(text.substr(copied));
}

// One reading of the text: its quoted parts first, then its words.
std::string judgeOnce(std::string_view text) { return judgeWords(judgeQuoted(text)); }

// A reading that still changes the text after this many is no text an answer holds: the
// whole shows as "redacted".
constexpr int kReadings = 8;

// What an option's name holds that names a secret, as a part of any word of it.
const char* const kSecretNameParts[] = {"pass", "secret", "token", "credential", "auth", "bearer"};
// A word of a name that ends with one of these names a key ("key", "apikey", "privatekey")...
const char* const kKeyWords[] = {"key", "keys"};
// ...but for a key's label or place: the word after it ("key-id", "signature-key-file"), or
// the rest of the word it begins ("keyid", "keyfile").
const char* const kKeyLabels[] = {"id", "ids", "file", "files", "path", "paths", "dir", "name"};

bool endsWithKeyWord(std::string_view word) {
  for (const char* key : kKeyWords)
    if (word.ends_with(key)) return true;
  return false;
}

// The name's words: its runs of letters and digits, folded to lower case.
std::vector<std::string> nameWords(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : textutil::toLowerASCII(name)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// The tables a domain's values are judged by: the domains whose values are secrets and the
// option that gives one.
const char* const kSecretValueDomains[] = {"secret", "key"};
constexpr const char* kValueOption = "value";
// The words before a value in such a domain: the domain, the verb and the resource.
constexpr std::size_t kWordsBeforeValue = 3;

bool holdsSecretValues(const Words& positionals) {
  if (positionals.empty()) return false;
  for (const char* domain : kSecretValueDomains)
    if (textutil::equalFold(positionals[0], domain)) return true;
  return false;
}

}  // namespace

bool namedForSecret(std::string_view name) {
  const std::string folded = textutil::toLowerASCII(name);
  for (const char* part : kSecretNameParts)
    if (folded.find(part) != std::string::npos) return true;
  const std::vector<std::string> words = nameWords(name);
  for (std::size_t i = 0; i < words.size(); i++) {
    if (!endsWithKeyWord(words[i])) continue;
    if (i + 1 < words.size() && oneOf(kKeyLabels, words[i + 1])) continue;
    return true;
  }
  return false;
}

void hideSecretValues(Words& positionals, Flags& flags) {
  if (!holdsSecretValues(positionals)) return;
  for (std::size_t i = kWordsBeforeValue; i < positionals.size(); i++) positionals[i] = "redacted";
  for (auto& [name, value] : flags)
    if (sameOptionName(name, kValueOption)) value = "redacted";
}

// Read again until a reading shows the text as it stands: what the judge shows shows the same.
std::string shownText(std::string_view text) {
  std::string shown = judgeOnce(text);
  if (shown == text) return shown;
  for (int reading = 1; reading < kReadings; reading++) {
    std::string again = judgeOnce(shown);
    if (again == shown) return shown;
    shown = std::move(again);
  }
  return "redacted";
}

std::string shownOptionValue(std::string_view name, std::string_view value) {
  if (sameOptionName(name, "target-url")) return redactTargetText(value);
  if (namedForSecret(name)) return "redacted";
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
  hideSecretValues(shown.Positionals, shown.GlobalFlags);
  return shownJSON(toJSON(shown));
}

}  // namespace kezcli

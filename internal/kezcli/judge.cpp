#include "internal/kezcli/judge.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "internal/kezcli/args.h"
#include "internal/kezcli/bridge_url.h"
#include "internal/kezcli/catalog.h"
#include "internal/kezcli/option_grammar.h"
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

// Whether what follows an "@" is a content digest ("sha256:9f86d0...", as an image pinned by
// digest is written: "nginx:1.25@sha256:<hex>"): a digest's name (letters and digits), ":" and
// 32 hexadecimal digits or more, closing quotes and punctuation after them. No host is written so.
bool pinsDigest(std::string_view rest) {
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (char c : rest.substr(0, colon))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  std::size_t end = rest.size();
  while (end > colon + 1 && closesWord(rest[end - 1])) end--;
  const std::string_view hex = rest.substr(colon + 1, end - colon - 1);
  if (hex.size() < 32) return false;
  for (char c : hex)
    if (textutil::hexDigit(c) < 0) return false;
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
  if (at == std::string::npos || pinsDigest(std::string_view(word).substr(at + 1))) return std::nullopt;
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

// Whether an option's name, or a name written before a value inside a text, says secret by its
// last word (runs of letters and digits, in lower case): "DB_PASSWORD", "db.password",
// "NPM_TOKEN", "X-Api-Key", "Authorization". A name whose secret word is followed by another
// ("secret_logging_proof", "authorization_state", "key_file") names something else.
bool lastWordSaysSecret(std::string_view name);

// "Bearer" and "Basic" (any letter case, with a ":" after or not): the word after one is a
// credential.
// A word without the quotes and brackets that open it and the quotes and punctuation that close it.
std::string_view bareOf(std::string_view word) {
  while (!word.empty() && std::string_view("\"'([{<").find(word.front()) != std::string_view::npos)
    word.remove_prefix(1);
  while (!word.empty() && closesWord(word.back())) word.remove_suffix(1);
  return word;
}

bool isAuthScheme(std::string_view word) {
  word = bareOf(word);
  if (word.ends_with(':')) word.remove_suffix(1);
  return textutil::equalFold(word, "bearer") || textutil::equalFold(word, "basic");
}

// A word that writes a value under a name ("NAME=value", "NAME:value", "NAME: value"): where
// its name, after any opening quotes, brackets and dashes, says secret (lastWordSaysSecret),
// the word as it shows ("NAME=redacted") and whether the value is the next word (nothing
// after the mark), nullopt when the word writes no such value.
struct NamedValue {
  std::string shown;
  bool valueIsNext = false;
};

std::optional<NamedValue> secretNamedValue(const std::string& word) {
  std::size_t start = 0;
  while (start < word.size() && std::string_view("\"'([{<-").find(word[start]) != std::string_view::npos) start++;
  const std::size_t mark = word.find_first_of("=:", start);
  if (mark == std::string::npos || mark == start) return std::nullopt;
  // A name is written of letters, digits, "_", "-" and "." alone ("a secret):" ends a sentence).
  const std::string_view name = std::string_view(word).substr(start, mark - start);
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
          c == '.'))
      return std::nullopt;
  if (!lastWordSaysSecret(name)) return std::nullopt;
  if (mark + 1 == word.size()) return NamedValue{word, true};
  // Closing quotes and punctuation after the value stay as they stand.
  std::size_t end = word.size();
  while (end > mark + 1 && closesWord(word[end - 1])) end--;
  const std::string_view value = std::string_view(word).substr(mark + 1, end - mark - 1);
  if (value == "redacted" || value.empty()) return std::nullopt;
  // A finding that names an option or a word by its place ("signature_key_id_holds_the_key:
  // --signature-key-id", "unknown_option:word-5") names no value.
  if (value.starts_with("--") && isPlainOptionName(value.substr(2))) return std::nullopt;
  if (value.starts_with("word-") && value.size() > 5 &&
      value.find_first_not_of("0123456789", 5) == std::string_view::npos)
    return std::nullopt;
  return NamedValue{word.substr(0, mark + 1) + "redacted" + word.substr(end), false};
}

// The blank-separated words of the text, each judged on its own. A name that says secret before
// a value shows the value as "redacted" (secretNamedValue), and so does the word after "Bearer"
// or "Basic" and the word after a name that says secret ending with its mark ("password:
// hunter2", "Authorization: Bearer hunter2"). A quoted part was read before (judgeQuoted): a
// word that shows otherwise and reaches into one (a secret written across its quotes,
// 'op:"pw"@h'), and a word that reaches into a part the quote pass changed from outside it
// (the head of a password holding a quote: 'op:S3cr"%:x@h "CHG-1"'), shows with every part it
// reaches as "redacted" whole, so that no part is left cut, half shown.
std::string judgeWords(std::string_view text, const std::vector<Span>& changedParts) {
  const std::vector<Span> parts = quotedParts(text);
  struct Change {
    Span at;
    std::string shown;
  };
  std::vector<Change> changes;
  std::size_t firstPart = 0;  // the first part that ends after the word's start
  bool hideNext = false;      // the word before gives this one as a secret's value
  std::size_t i = 0;
  while (i <= text.size()) {
    const std::size_t blank = std::min(text.find(' ', i), text.size());
    const std::string word(text.substr(i, blank - i));
    while (firstPart < parts.size() && parts[firstPart].end <= i) firstPart++;
    std::string shown = judgeWord(word);
    if (!word.empty()) {
      if (hideNext && !isAuthScheme(word)) {
        const std::string_view value = bareOf(word);
        if (value != "redacted" && !value.empty())
          shown = word.substr(0, value.data() - word.data()) + "redacted" +
                  word.substr(value.data() + value.size() - word.data());
        hideNext = false;
      } else if (isAuthScheme(word)) {
        hideNext = true;
      } else if (const std::optional<NamedValue> named = secretNamedValue(shown)) {
        shown = named->shown;
        hideNext = named->valueIsNext;
      }
    }
    const Span at{i, blank};
    bool reaches = false;  // into a part the quote pass changed, from before it
    for (const Span& part : changedParts)
      if (at.begin < part.begin && part.begin < at.end) reaches = true;
    if (shown != word || reaches) {
      Change c{at, reaches ? "redacted" : std::move(shown)};
      for (std::size_t p = firstPart; p < parts.size() && parts[p].begin < blank; p++)
        if (const Span& part = parts[p]; part.meets(Span{i, blank})) {
          c.at = {std::min(c.at.begin, part.begin), std::max(c.at.end, part.end)};
          c.shown = "redacted";
        }
      for (const Span& part : changedParts)
        if (part.meets(Span{i, blank})) c.at = {std::min(c.at.begin, part.begin), std::max(c.at.end, part.end)};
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
// "redacted", quotes and all. Each part changed is added to changed, as it stands in the text
// returned.
std::string judgeQuoted(std::string_view text, std::vector<Span>& changed) {
  std::string out;
  std::size_t copied = 0;
  auto replace = [&](std::size_t begin, std::size_t end, const std::string& shown) {
    out += text.substr(copied, begin - copied);
    changed.push_back({out.size(), out.size() + shown.size()});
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
std::string judgeOnce(std::string_view text) {
  std::vector<Span> changed;  // the parts the quote pass changed, where they stand after it
  const std::string quoted = judgeQuoted(text, changed);
  return judgeWords(quoted, changed);
}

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

// The last word of a name that says secret inside a text: one ending so...
const char* const kSecretWordEnds[] = {"password", "passwd", "passphrase", "secret", "secrets", "token",
                                       "tokens", "credential", "credentials", "apikey", "privatekey",
                                       "authorization", "cookie", "mnemonic"};
// ...or one of these whole (a word ending in "key" or "keys" counts too).
const char* const kSecretWords[] = {"pass", "pwd", "pw", "auth", "bearer", "cred", "creds", "pin",
                                    "otp", "totp", "jwt", "hmac", "psk", "sas", "dsn", "seed"};

bool lastWordSaysSecret(std::string_view name) {
  const std::vector<std::string> words = nameWords(name);
  if (words.empty()) return false;
  const std::string& last = words.back();
  for (const char* end : kSecretWordEnds)
    if (last.ends_with(end)) return true;
  return oneOf(kSecretWords, last) || endsWithKeyWord(last);
}

// The words of a domain of secrets: the domain, the verb and the resource come before its
// value words.
constexpr std::size_t kWordsBeforeValue = 3;
// The options that say why and how a command runs: in a domain of secrets only these (and the
// switches) show their values.
const char* const kWhyAndHowOptions[] = {"reason", "ticket", "trace-id", "format", "output"};

bool saysWhyOrHow(std::string_view name) {
  for (const char* option : kWhyAndHowOptions)
    if (sameOptionName(name, option)) return true;
  return isBareBooleanFlag(textutil::replaceAll(textutil::toLowerASCII(name), "_", "-"));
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

namespace {

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

// A word whose last word ends as a secret's name does ("password", "DB_TOKEN", "Authorization",
// "bearer"): a value may follow it after a blank.
bool endsAsSecretName(std::string_view word) {
  const std::vector<std::string> words = nameWords(word);
  if (words.empty()) return false;
  for (const char* end : kSecretWordEnds)
    if (words.back().ends_with(end)) return true;
  return words.back() == "bearer";
}

}  // namespace

bool holdsSecretMark(std::string_view value) {
  if (value.find("-----") != std::string_view::npos) return true;  // PEM armour
  // A name that says secret, an "=" or ":" (blanks and closing quotes around it), then a value.
  for (std::size_t mark = value.find_first_of("=:"); mark != std::string_view::npos;
       mark = value.find_first_of("=:", mark + 1)) {
    std::size_t end = mark;
    while (end > 0 && std::string_view(" \t\"'])}>!").find(value[end - 1]) != std::string_view::npos) end--;
    std::size_t begin = end;
    while (begin > 0 && isNameChar(value[begin - 1])) begin--;
    if (begin == end || !lastWordSaysSecret(value.substr(begin, end - begin))) continue;
    const std::size_t after = value.find_first_not_of(" \t=:>\"'", mark + 1);
    if (after != std::string_view::npos) return true;
  }
  // A word that ends as a secret's name, or an option named for one, with another word after it.
  const std::vector<std::string> words = textutil::fields(value);
  for (std::size_t i = 0; i + 1 < words.size(); i++) {
    if (endsAsSecretName(words[i])) return true;
    const std::size_t dashes = words[i].find_first_not_of("-/");
    if (dashes != 0 && dashes != std::string::npos && namedForSecret(words[i].substr(dashes))) return true;
  }
  return false;
}

std::string shownSecretResource(std::string_view resource) {
  const std::size_t mark = resource.find_first_of("=:");
  if (mark == std::string_view::npos) return std::string(resource);
  return std::string(resource.substr(0, mark + 1)) + "redacted";
}

void hideSecretValues(Words& positionals, Flags& flags) {
  if (positionals.empty() || !isSecretDomain(positionals[0])) return;
  if (positionals.size() >= kWordsBeforeValue)
    positionals[kWordsBeforeValue - 1] = shownSecretResource(positionals[kWordsBeforeValue - 1]);
  for (std::size_t i = kWordsBeforeValue; i < positionals.size(); i++) positionals[i] = "redacted";
  for (auto& [name, value] : flags)
    if (!saysWhyOrHow(name)) value = "redacted";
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
  const std::optional<ValueGrammar> grammar = grammarOf(name);
  if (grammar == ValueGrammar::URL) return fitsGrammar(*grammar, value) ? redactTargetText(value) : "redacted";
  if (namedForSecret(name)) return "redacted";
  // A name that holds a URL or a secret's shape was cut at its "=": its value is the rest.
  if (findScheme(name, 0) || shownText(name) != name) return "redacted";
  // A value shows whole where it fits its option's grammar, and not at all where it does not
  // (a route refuses such a value before it runs: firstOptionNotShown); one with no grammar never shows.
  if (grammar) return fitsGrammar(*grammar, value) ? std::string(value) : "redacted";
  return "redacted";
}

jsonx::Value shownAnswerJSON(const Result& r) {
  Result shown = r;
  shown.GlobalFlags = copyFlags(r.GlobalFlags);
  hideSecretValues(shown.Positionals, shown.GlobalFlags);
  if (isSecretDomain(shown.Domain)) shown.Resource = shownSecretResource(shown.Resource);
  return toJSON(shown);
}

bool sourceShows(const Invocation& call, std::string_view source) {
  if (source == kSourcePaths) {
    for (const GivenFlag& g : call.given)
      if (grammarOf(g.name) == ValueGrammar::Path && !sourceShows(call, g.name)) return false;
    return true;
  }
  if (textutil::hasPrefix(source, "word-")) {
    for (std::size_t i = 0; i < call.positionals.size() && i < call.places.size(); i++)
      if (placeWord(call.places[i]) == source) return call.shownWord(i) == call.positionals[i];
    return true;  // no such word: the text holds none
  }
  // Every value given under any name and spelling of the option, as the answer's flags show it.
  const std::vector<std::string> names = optionSpellings(source);
  for (const GivenFlag& g : call.given)
    for (const std::string& name : names)
      if (sameOptionName(g.name, name) && flagValue(copyFlags({{g.name, g.value}}), g.name) != g.value)
        return false;
  return true;
}

void showBySource(Answer& answer, const Invocation& call) {
  Result& r = answer.result;
  auto shows = [&call](const std::vector<std::string>& from) {
    for (const std::string& source : from)
      if (!sourceShows(call, source)) return false;
    return true;
  };
  for (const Origin& o : r.Origins) {
    if (shows(o.from)) continue;
    Words* list = listField(r, o.field);
    if (list != nullptr && o.index < list->size()) (*list)[o.index] = "redacted";
    if (o.field == "resource") r.Resource = "redacted";
    if (o.field == "message") r.Message = "redacted";
    if (o.field == "data" && r.Data.isObject() && r.Data.find(o.key) != nullptr) r.Data.set(o.key, "redacted");
    if (o.field == "text" && r.TextValues.contains(o.key)) r.TextValues[o.key] = "redacted";
  }
  if (!answer.note.empty() && !shows(answer.noteFrom)) answer.note = "redacted";
}

}  // namespace kezcli

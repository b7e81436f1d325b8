// The file-name pattern matcher the evidence choosers use.
//
// A pattern is a path whose elements may hold wildcards: "*" matches any run of characters
// within one element (a leading dot included), "?" one character, "[...]" one character of
// a class ("[^...]" negates, "a-z" is a range). On Windows "\" separates elements; elsewhere
// it takes the next character literally. Elements with wildcards are matched against the
// directory listings, so a wildcard may stand in any number of elements.
//
// The pattern is relative to a base directory that is a path, not a pattern: the base is
// joined in front of what the pattern matched, and its characters are never matched.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/glob.h"
#include "internal/evidencekit/held_reads.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {

namespace {

bool escapes() { return platform::separator() != '\\'; }

bool isMeta(char c) { return c == '*' || c == '?' || c == '[' || (c == '\\' && escapes()); }

bool hasMeta(std::string_view s) { return std::any_of(s.begin(), s.end(), isMeta); }

Error badPattern() { return Error::make("syntax error in pattern"); }

// One element of a pattern, compiled.
struct Token {
  enum class Kind { Byte, Star, AnyRune, Class } kind = Kind::Byte;
  char byte = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;
};

// Reads one character of a class (possibly escaped) at s[i]; '-' and ']' are not allowed here.
bool classChar(std::string_view s, std::size_t& i, char32_t& out) {
  if (i >= s.size() || s[i] == '-' || s[i] == ']') return false;
  if (s[i] == '\\' && escapes()) {
    i++;
    if (i >= s.size()) return false;
  }
  std::size_t len = 0;
  out = textutil::decodeRune(s, i, len);
  if (out == 0xFFFD && len == 1) return false;  // invalid UTF-8
  i += len;
  return true;
}

bool compileElement(std::string_view s, std::vector<Token>& out) {
  out.clear();
  std::size_t i = 0;
  while (i < s.size()) {
    Token t;
    char c = s[i];
    if (c == '*') {
      t.kind = Token::Kind::Star;
      i++;
      if (!out.empty() && out.back().kind == Token::Kind::Star) continue;
    } else if (c == '?') {
      t.kind = Token::Kind::AnyRune;
      i++;
    } else if (c == '[') {
      t.kind = Token::Kind::Class;
      i++;
      if (i < s.size() && s[i] == '^') {
        t.negated = true;
        i++;
      }
      for (;;) {
        if (i < s.size() && s[i] == ']' && !t.ranges.empty()) {
          i++;
          break;
        }
        char32_t lo = 0, hi = 0;
        if (!classChar(s, i, lo)) return false;
        hi = lo;
        if (i < s.size() && s[i] == '-') {
          i++;
          if (!classChar(s, i, hi)) return false;
        }
        t.ranges.emplace_back(lo, hi);
      }
    } else if (c == '\\' && escapes()) {
      i++;
      if (i >= s.size()) return false;
      t.byte = s[i++];
    } else {
      t.byte = c;
      i++;
    }
    out.push_back(std::move(t));
  }
  return true;
}

// Matches one token that consumes input at name[i]; advances i.
bool matchOne(const Token& t, std::string_view name, std::size_t& i) {
  if (i >= name.size()) return false;
  if (t.kind == Token::Kind::Byte) {
    if (name[i] != t.byte) return false;
    i++;
    return true;
  }
  std::size_t len = 0;
  char32_t r = textutil::decodeRune(name, i, len);
  if (t.kind == Token::Kind::Class) {
    bool in = false;
    for (const auto& [lo, hi] : t.ranges)
      if (lo <= r && r <= hi) in = true;
    if (in == t.negated) return false;
  }
  i += len;
  return true;
}

// Matches a compiled element against a whole name. A star remembers where to resume, so a
// later mismatch retries with the star taking one more character: a whole UTF-8 character,
// or a single byte where the name holds none there.
bool matchElement(const std::vector<Token>& toks, std::string_view name) {
  std::size_t t = 0, i = 0;
  std::size_t starTok = std::string_view::npos, starAt = 0;
  while (i < name.size() || t < toks.size()) {
    if (t < toks.size()) {
      if (toks[t].kind == Token::Kind::Star) {
        starTok = t++;
        starAt = i;
        continue;
      }
      std::size_t j = i;
      if (matchOne(toks[t], name, j)) {
        i = j;
        t++;
        continue;
      }
    }
    if (starTok == std::string_view::npos || starAt >= name.size()) return false;
    std::size_t len = 0;
    textutil::decodeRune(name, starAt, len);
    starAt += len;
    i = starAt;
    t = starTok + 1;
  }
  return true;
}

struct Element {
  std::string_view text;
  std::vector<Token> tokens;
};

// The one name an element without a wildcard stands for (escapes resolved); false for an
// element with a wildcard.
bool literalName(const std::vector<Token>& tokens, std::string& out) {
  out.clear();
  for (const Token& t : tokens) {
    if (t.kind != Token::Kind::Byte) return false;
    out += t.byte;
  }
  return true;
}

// A directory that is there but cannot be listed still holds the one name a literal element
// asks for: the name is looked up directly and kept when it is there or cannot be examined
// (the directory's permissions may hide either). Whoever chooses among the matches then sees
// it and finds it unreadable, instead of passing over it to an older match.
void unlistedLiteral(std::string_view base, const std::string& rel, const platform::Error& listed, const Element& el,
                     std::vector<std::string>& next) {
  std::string name;
  if (listed.notExist() || !literalName(el.tokens, name)) return;
  const std::string dir = platform::join(base, rel.empty() ? std::string_view(".") : std::string_view(rel));
  platform::FileInfo info;
  if (held::stat(dir, info) || !info.isDir()) return;
  const platform::Error e = held::lstat(platform::join(dir, name), info);
  if (!e || !e.notExist()) next.push_back(platform::join(rel, name));
}

}  // namespace

Error glob(std::string_view base, std::string_view pattern, std::vector<std::string>& matches) {
  matches.clear();
  if (!platform::isLocalName(pattern)) return Error::make("pattern is not relative to its base");
  const std::string cleaned = platform::clean(pattern);

  // Split into elements; the elements before the first one with a wildcard are used as they
  // are. (The cleaned pattern has no empty, "." or leading ".." element.)
  std::vector<std::string_view> parts;
  for (std::size_t i = 0; i < cleaned.size();) {
    std::size_t j = i;
    while (j < cleaned.size() && !platform::isSeparator(cleaned[j])) j++;
    parts.push_back(std::string_view(cleaned).substr(i, j - i));
    i = j + 1;
  }
  std::size_t first = 0;
  while (first < parts.size() && !hasMeta(parts[first])) first++;
  if (first == parts.size()) {
    std::string full = platform::join(base, cleaned);
    platform::FileInfo info;
    if (!held::lstat(full, info)) matches.push_back(std::move(full));
    return {};
  }

  std::vector<Element> elements;
  for (std::size_t k = first; k < parts.size(); k++) {
    Element el;
    el.text = parts[k];
    if (!compileElement(el.text, el.tokens)) return badPattern();
    elements.push_back(std::move(el));
  }

  // Paths relative to the base: the base's own characters never meet the matcher.
  std::string lead;
  for (std::size_t k = 0; k < first; k++) lead = platform::join(lead, parts[k]);
  std::vector<std::string> current{lead};
  std::vector<std::string> next;
  std::vector<platform::DirEntry> entries;
  for (const Element& el : elements) {
    next.clear();
    for (const std::string& rel : current) {
      // A directory that cannot be listed (or is no directory) contributes nothing to an
      // element with a wildcard.
      if (const platform::Error e =
              held::listDir(platform::join(base, rel.empty() ? std::string_view(".") : std::string_view(rel)),
                            entries)) {
        unlistedLiteral(base, rel, e, el, next);
        continue;
      }
      for (const auto& en : entries)
        if (matchElement(el.tokens, en.name)) next.push_back(platform::join(rel, en.name));
    }
    current.swap(next);
    if (current.empty()) break;
  }
  for (std::string& rel : current) rel = platform::join(base, rel);
  std::sort(current.begin(), current.end());
  matches = std::move(current);
  return {};
}

}  // namespace evidencekit
